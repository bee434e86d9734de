/*
 * Factors A densely as L L^T from its lower triangle, then solves with one forward and one
 * backward substitution. The diagonal of L_ holds reciprocals, so both passes multiply where they
 * would divide.
 */
#include "linalg/DenseCholesky.h"

#include <algorithm>
#include <cmath>

namespace thermal {

DenseCholesky::DenseCholesky(const CsrMatrix& A) : n_(A.n), L_(static_cast<std::size_t>(A.n) * A.n, 0.0) {
  const std::size_t n = static_cast<std::size_t>(n_);
  double largest = 0.0;
  for (std::int32_t i = 0; i < n_; ++i)
    for (std::int64_t j = A.rowPtr[i], e = A.rowPtr[i + 1]; j < e; ++j) {
      if (A.col[j] > i) continue;
      L_[i * n + A.col[j]] = A.val[j];
      if (A.col[j] == i) largest = std::max(largest, std::fabs(A.val[j]));
    }
  const double tiny = 1e-12 * largest;
  for (std::size_t k = 0; k < n; ++k) {
    double* rowK = &L_[k * n];
    for (std::size_t j = 0; j < k; ++j) {  // L_kj = (a_kj - sum_m<j L_km L_jm) / L_jj
      const double* rowJ = &L_[j * n];
      double s = rowK[j];
      for (std::size_t m = 0; m < j; ++m) s -= rowK[m] * rowJ[m];
      rowK[j] = s * rowJ[j];
    }
    double pivot = rowK[k];
    for (std::size_t m = 0; m < k; ++m) pivot -= rowK[m] * rowK[m];
    if (pivot > tiny) {
      // For [[4, 2], [2, 5]]: L_00 is stored as 0.5, L_10 = 2 * 0.5 = 1, L_11 as 1 / sqrt(5 - 1) =
      // 0.5.
      rowK[k] = 1.0 / std::sqrt(pivot);
    } else {
      // The 0 on the diagonal also zeroes column k in the later rows, so x[k] is 0 and enters no
      // other unknown.
      rowK[k] = 0.0;
      std::fill(rowK, rowK + k, 0.0);
    }
  }
}

void DenseCholesky::solve(const double* b, double* x) const {
  const std::size_t n = static_cast<std::size_t>(n_);
  for (std::size_t i = 0; i < n; ++i) {  // L y = b
    const double* row = &L_[i * n];
    double s = b[i];
    for (std::size_t m = 0; m < i; ++m) s -= row[m] * x[m];
    x[i] = s * row[i];
  }
  for (std::size_t i = n; i-- > 0;) {  // L^T x = y
    x[i] *= L_[i * n + i];
    const double xi = x[i];
    for (std::size_t m = 0; m < i; ++m) x[m] -= L_[i * n + m] * xi;
  }
}

}  // namespace thermal
