#pragma once
// Dense Cholesky factor of a small symmetric positive (semi-)definite
// matrix: the coarsest level of the multigrid hierarchy.

#include <cstdint>
#include <vector>

#include "linalg/CsrMatrix.h"

namespace thermal {

class DenseCholesky {
public:
  DenseCholesky() = default;
  // A pivot at or below 1e-12 times the largest diagonal entry marks a
  // (numerically) singular direction: its component of the solution is 0,
  // which keeps the solve symmetric on semi-definite matrices.
  explicit DenseCholesky(const CsrMatrix& A);

  // x = A^{-1} b
  void solve(const double* b, double* x) const;

  std::int32_t size() const { return n_; }
  std::size_t bytes() const { return L_.capacity() * sizeof(double); }

private:
  std::int32_t n_ = 0;
  std::vector<double> L_;  // row-major lower triangle, 1/L_kk on the diagonal (0 for a dropped pivot)
};

}  // namespace thermal
