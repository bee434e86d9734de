#ifndef SLAF_H
#define SLAF_H

namespace linalg {

// Kernels over a square CSR matrix of order n: row pointers r (n + 1
// entries, r[0] = 0), column indices c and values v (r[n] entries each).
// Every sum starts from 0.0 and adds its terms in ascending index order.

// Row i of A times x: s = 0.0, then s = s + v[j] * x[c[j]] for j from r[i]
// up to r[i + 1] - 1. Every kernel that forms the sum of a matrix row calls
// this one loop, so all of them add the same terms in the same order. It is
// inline so that each call compiles into the loop around it (with that
// target's floating point flags).
inline double rowProduct(const int* r, const int* c, const double* v,
                         const double* x, const int i) {
  double s = 0.0;
  for (int j = r[i], e = r[i + 1]; j < e; ++j) s += v[j] * x[c[j]];
  return s;
}

// y = A x. y must not overlap x.
void matrixVectorProduct(const int* r, const int* c, const double* v,
                         const double* x, double* y, const int n);

// Sum of x[i] * y[i].
double dotProduct(const double* x, const double* y, const int n);

// Euclidean norm of b - A x.
double error(const int* r, const int* c, const double* v, const double* x,
             const double* b, const int n);

// Euclidean norm of b - A x over the rows visited while the running sum of
// squares is below tol.
double fast_error(const int* r, const int* c, const double* v, const double* x,
                  const double* b, const int n, const double tol);

}  // namespace linalg

#endif
