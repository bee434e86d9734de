#ifndef SLAF_H
#define SLAF_H

// Kernels over a square CSR matrix of order n: row pointers r (n + 1
// entries, r[0] = 0), column indices c and values v (r[n] entries each).
// Every sum starts from 0.0 and adds its terms in ascending index order.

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

#endif
