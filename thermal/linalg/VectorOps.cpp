#include "linalg/VectorOps.h"

#include <cmath>

#include "linalg/ParallelBlocks.h"

namespace thermal {

double dot(std::int64_t n, const double* x, const double* y) {
  return blockedSum(n, [x, y](std::int64_t i) { return x[i] * y[i]; });
}

double dot(const std::vector<double>& x, const std::vector<double>& y) {
  return dot(static_cast<std::int64_t>(x.size()), x.data(), y.data());
}

double norm2(std::int64_t n, const double* x) { return std::sqrt(dot(n, x, x)); }

double norm2(const std::vector<double>& x) { return norm2(static_cast<std::int64_t>(x.size()), x.data()); }

void axpy(std::int64_t n, double a, const double* x, double* y) {
  parallelFor(n, [=](std::int64_t i) { y[i] += a * x[i]; });
}

void axpy(double a, const std::vector<double>& x, std::vector<double>& y) {
  axpy(static_cast<std::int64_t>(x.size()), a, x.data(), y.data());
}

void xpay(std::int64_t n, const double* x, double a, double* y) {
  parallelFor(n, [=](std::int64_t i) { y[i] = x[i] + a * y[i]; });
}

void xpay(const std::vector<double>& x, double a, std::vector<double>& y) {
  xpay(static_cast<std::int64_t>(x.size()), x.data(), a, y.data());
}

void spmv(const CsrMatrix& A, const double* x, double* y) {
  parallelFor(A.n, [&A, x, y](std::int64_t i) { y[i] = rowTimes(A, static_cast<std::int32_t>(i), x); });
}

void spmv(const CsrMatrix& A, const std::vector<double>& x, std::vector<double>& y) {
  y.resize(static_cast<std::size_t>(A.n));
  spmv(A, x.data(), y.data());
}

void residual(const CsrMatrix& A, const double* b, const double* x, double* r) {
  parallelFor(A.n, [&A, b, x, r](std::int64_t i) {
    r[i] = b[i] - rowTimes(A, static_cast<std::int32_t>(i), x);
  });
}

}  // namespace thermal
