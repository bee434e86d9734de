/*
 * Solves a system directly from a dense copy of its matrix. The constructor tests that copy for
 * symmetry and factors it in place; solve() follows the same choice through symmetric_. Both
 * factorizations store reciprocal pivots, with 0 for one that is too small, so substitution needs
 * no division and no special case.
 */
#include "linalg/DenseFactor.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace thermal {

DenseFactor::DenseFactor(const CsrMatrix& A) : n_(A.n), L_(static_cast<std::size_t>(A.n) * A.n, 0.0) {
  const std::size_t n = static_cast<std::size_t>(n_);
  double largestDiagonal = 0.0, largest = 0.0;
  for (std::int32_t i = 0; i < n_; ++i)
    for (std::int64_t j = A.rowPtr[i], e = A.rowPtr[i + 1]; j < e; ++j) {
      L_[i * n + A.col[j]] = A.val[j];
      largest = std::max(largest, std::fabs(A.val[j]));
      if (A.col[j] == i) largestDiagonal = std::max(largestDiagonal, std::fabs(A.val[j]));
    }
  // The break leaves only the inner loop; the test of symmetric_ in the outer condition ends the
  // scan. The tolerance is relative to the largest entry, so rounding differences still count as
  // symmetric.
  for (std::size_t i = 0; i < n && symmetric_; ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (std::fabs(L_[i * n + j] - L_[j * n + i]) > 1e-10 * largest) {
        symmetric_ = false;
        break;
      }
  if (symmetric_)
    factorCholesky(1e-12 * largestDiagonal);
  else
    factorLu(1e-12 * largest);
}

void DenseFactor::factorCholesky(double tiny) {
  const std::size_t n = static_cast<std::size_t>(n_);
  // Only the lower triangle is read and written; the upper one keeps the entries of A, which
  // solve() does not read on this path.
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
      rowK[k] = 1.0 / std::sqrt(pivot);
    } else {
      // Clearing the row and its reciprocal pivot makes L_jk = 0 for each later row j too, which
      // decouples unknown k.
      rowK[k] = 0.0;
      std::fill(rowK, rowK + k, 0.0);
    }
  }
}

void DenseFactor::factorLu(double tiny) {
  const std::size_t n = static_cast<std::size_t>(n_);
  pivot_.resize(n);
  for (std::size_t i = 0; i < n; ++i) pivot_[i] = static_cast<std::int32_t>(i);
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t p = k;  // largest entry of column k at or below row k (first one on ties)
    for (std::size_t i = k + 1; i < n; ++i)
      if (std::fabs(L_[i * n + k]) > std::fabs(L_[p * n + k])) p = i;
    if (p != k) {
      // Whole rows are swapped, with the multipliers left of column k, so L stays in step with
      // pivot_. For [[0, 2], [4, 1]], pivot_ becomes {1, 0}.
      std::swap_ranges(&L_[k * n], &L_[k * n] + n, &L_[p * n]);
      std::swap(pivot_[k], pivot_[p]);
    }
    const double ukk = L_[k * n + k];
    if (std::fabs(ukk) <= tiny) {
      // The zero multipliers leave the later rows unchanged by this step, and the zero reciprocal
      // makes x[k] = 0 in the back substitution.
      L_[k * n + k] = 0.0;
      for (std::size_t i = k + 1; i < n; ++i) L_[i * n + k] = 0.0;
      continue;
    }
    const double inv = 1.0 / ukk;
    L_[k * n + k] = inv;
    for (std::size_t i = k + 1; i < n; ++i) {
      double* rowI = &L_[i * n];
      const double l = rowI[k] * inv;
      rowI[k] = l;
      if (l == 0.0) continue;
      const double* rowK = &L_[k * n];
      for (std::size_t j = k + 1; j < n; ++j) rowI[j] -= l * rowK[j];
    }
  }
}

void DenseFactor::solve(const double* b, double* x) const {
  const std::size_t n = static_cast<std::size_t>(n_);
  if (symmetric_) {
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
    return;
  }
  // b must not overlap x here: b[pivot_[i]] may be an entry whose place in x is already written.
  for (std::size_t i = 0; i < n; ++i) {  // L y = P b
    const double* row = &L_[i * n];
    double s = b[pivot_[i]];
    for (std::size_t m = 0; m < i; ++m) s -= row[m] * x[m];
    x[i] = s;
  }
  // With the matrix above and b = (2, 5), y = (5, 2): x_1 = 2 * 0.5 = 1, then x_0 = (5 - 1) * 0.25
  // = 1.
  for (std::size_t i = n; i-- > 0;) {  // U x = y
    const double* row = &L_[i * n];
    double s = x[i];
    for (std::size_t m = i + 1; m < n; ++m) s -= row[m] * x[m];
    x[i] = s * row[i];
  }
}

}  // namespace thermal
