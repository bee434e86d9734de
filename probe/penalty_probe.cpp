// Shows how much precision survives when two values scaled by the penalty
// factor 1e32 are subtracted: 2.43000000001 * 1e32 - 2.43 * 1e32. Exact
// arithmetic gives 1e21; in double only about five digits remain, and the
// program prints 9.99979e+20.
#include <iostream>

int main() {
  // volatile keeps every operation at run time in double, as written.
  volatile double a = 2.43000000001;  // perturbed coefficient
  volatile double b = 1e32;           // penalty factor
  volatile double base = 2.43;
  const double c = base * b;  // the product 2.43 * 1e32, not the literal 2.43e32

  double r = a * b;
  r = r - c;
  std::cout << r << std::endl;
  return 0;
}
