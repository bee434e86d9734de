#pragma once
// Dense direct solver of a small matrix: the coarsest level of the
// multigrid hierarchy. Cholesky when the matrix is symmetric, LU with
// partial pivoting otherwise (a Newton Jacobian).

#include <cstdint>
#include <vector>

#include "linalg/CsrMatrix.h"

namespace thermal {

class DenseFactor {
public:
  DenseFactor() = default;
  // A pivot at or below 1e-12 times the largest diagonal entry marks a
  // (numerically) singular direction: its component of the solution is 0,
  // which keeps the Cholesky solve symmetric on semi-definite matrices.
  explicit DenseFactor(const CsrMatrix& A);

  // x = A^{-1} b
  void solve(const double* b, double* x) const;

  std::int32_t size() const { return n_; }
  std::size_t bytes() const { return (L_.capacity()) * sizeof(double) + pivot_.capacity() * sizeof(std::int32_t); }

private:
  void factorCholesky(double tiny);
  void factorLu(double tiny);

  std::int32_t n_ = 0;
  bool symmetric_ = true;
  // Cholesky: row-major L with 1/L_kk on the diagonal (0 for a dropped
  // pivot). LU: row-major L (unit, below) and U (above), 1/U_kk on the
  // diagonal, rows in pivot order.
  std::vector<double> L_;
  std::vector<std::int32_t> pivot_;  // LU: original row of each factored row
};

}  // namespace thermal
