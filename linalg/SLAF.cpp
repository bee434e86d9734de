#include "SLAF.h"

#include <cmath>

namespace linalg {

void matrixVectorProduct(const int* r, const int* c, const double* v,
                         const double* x, double* y, const int n) {
  for (int i = 0; i < n; ++i) y[i] = rowProduct(r, c, v, x, i);
}

double dotProduct(const double* x, const double* y, const int n) {
  double d = 0.0;
  for (int i = 0; i < n; ++i) d += x[i] * y[i];
  return d;
}

double error(const int* r, const int* c, const double* v, const double* x,
             const double* b, const int n) {
  double e = 0.0;
  for (int i = 0; i < n; ++i) {
    const double t = b[i] - rowProduct(r, c, v, x, i);
    e += t * t;
  }
  return std::sqrt(e);
}

double fast_error(const int* r, const int* c, const double* v, const double* x,
                  const double* b, const int n, const double tol) {
  double e = 0.0;
  // Compares the running sum of squares, not its root; a NaN sum fails the
  // test and ends the loop.
  for (int i = 0; i < n && e < tol; ++i) {
    const double t = b[i] - rowProduct(r, c, v, x, i);
    e += t * t;
  }
  return std::sqrt(e);
}

}  // namespace linalg
