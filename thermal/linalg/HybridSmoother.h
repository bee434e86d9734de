#pragma once
// Hybrid l1 Gauss-Seidel: Gauss-Seidel inside fixed blocks of rows, Jacobi
// between blocks, each row's diagonal increased by the magnitudes of its
// entries outside its block (Baker, Falgout, Kolev and Yang 2011), which
// keeps the sweep convergent for any block size. The blocks depend on the
// matrix size only, so every sweep gives the same bits on any thread count.
// The backward sweep is the adjoint of the forward one: a forward sweep
// before and a backward sweep after the coarse correction keep a V-cycle
// symmetric.

#include <cstdint>
#include <vector>

#include "linalg/CsrMatrix.h"

namespace thermal {

class HybridSmoother {
public:
  HybridSmoother() = default;
  HybridSmoother(const CsrMatrix& A, std::int32_t blockRows);

  // x = M^{-1} b, the forward sweep from x = 0 (x is only written).
  void forwardFromZero(const CsrMatrix& A, const double* b, double* x) const;
  // x = M^{-1} b as forwardFromZero, and r = b - A x: the rows whose
  // columns all lie in their own block right after their block's sweep,
  // while its rows are in cache; the others once every block is swept.
  // r holds the bits residual() gives.
  void forwardFromZeroResidual(const CsrMatrix& A, const double* b, double* x, double* r) const;
  // x = x + M^{-1} (b - A x); old receives a copy of x first.
  void forward(const CsrMatrix& A, const double* b, double* x, double* old) const;
  // x = x + M^{-T} (b - A x); old must hold a copy of x on entry.
  void backward(const CsrMatrix& A, const double* b, double* x, const double* old) const;

  std::size_t bytes() const {
    return invDiag_.capacity() * sizeof(double) + crossing_.capacity() * sizeof(std::uint64_t);
  }

private:
  std::int32_t blockRows_ = 1;
  std::vector<double> invDiag_;  // 1 / (a_ii + sum of |a_ij| outside the block); 0 if not positive
  std::vector<std::uint64_t> crossing_;  // bit i: row i has a column outside its block
};

}  // namespace thermal
