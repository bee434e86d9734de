#pragma once
// Vector kernels over raw arrays and std::vector<double>, threaded with
// OpenMP. Reductions sum fixed blocks of entries in block order, so every
// result is the same to the bit for any thread count.

#include <cstdint>
#include <vector>

#include "linalg/CsrMatrix.h"

namespace thermal {

// x . y over n entries.
double dot(std::int64_t n, const double* x, const double* y);
double dot(const std::vector<double>& x, const std::vector<double>& y);

// Euclidean norm of x.
double norm2(std::int64_t n, const double* x);
double norm2(const std::vector<double>& x);

// y = y + a x
void axpy(std::int64_t n, double a, const double* x, double* y);
void axpy(double a, const std::vector<double>& x, std::vector<double>& y);

// y = x + a y
void xpay(std::int64_t n, const double* x, double a, double* y);
void xpay(const std::vector<double>& x, double a, std::vector<double>& y);

// y = A x, each row summed in its stored order (x and y must not overlap).
void spmv(const CsrMatrix& A, const double* x, double* y);
void spmv(const CsrMatrix& A, const std::vector<double>& x, std::vector<double>& y);

// r = b - A x
void residual(const CsrMatrix& A, const double* b, const double* x, double* r);

// One row of A times x, in stored order.
inline double rowTimes(const CsrMatrix& A, std::int32_t i, const double* x) {
  const std::int64_t* rp = A.rowPtr.data();
  const std::int32_t* c = A.col.data();
  const double* v = A.val.data();
  double s = 0.0;
  for (std::int64_t j = rp[i], e = rp[i + 1]; j < e; ++j) s += v[j] * x[c[j]];
  return s;
}

}  // namespace thermal
