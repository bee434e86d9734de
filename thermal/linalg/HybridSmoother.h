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

// x_i + sum_j w_ij c_j: an iterate x plus its coarse correction c through
// interpolation rows w (single precision weights added in double, in
// stored order), row by row where a sweep needs it, never stored whole.
struct CorrectedIterate {
  const double* x = nullptr;
  const std::int32_t* rowPtr = nullptr;
  const std::int32_t* col = nullptr;
  const float* val = nullptr;
  const double* coarse = nullptr;

  double operator()(std::int32_t i) const {
    double s = x[i];
    for (std::int32_t j = rowPtr[i], e = rowPtr[i + 1]; j < e; ++j) s += static_cast<double>(val[j]) * coarse[col[j]];
    return s;
  }
};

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
  // out = v + M^{-T} (b - A v) with v = start, the bits of copying start
  // into x and old and calling backward: each block sets its rows of out
  // to start and sweeps them, the columns outside the block take start
  // again (out must not overlap start's arrays). With chunkDots (which
  // needs givesChunkDots()) chunkDots[k] = the sum of b_i out_i over rows
  // [k kBlockSize, (k + 1) kBlockSize) as blockedSum adds it: the block
  // sums of dot(b, out), taken while out is in cache. With product (which
  // needs givesProduct()) product = A out, each row summed in stored order
  // as rowTimes does: a row whose columns lie in its block right after its
  // block's sweep, the others once every block is swept. product may be
  // start.x: a row's entry is written once no block reads it any more.
  void backwardFrom(const CsrMatrix& A, const double* b, const CorrectedIterate& start, double* out,
                    double* chunkDots = nullptr, double* product = nullptr) const;
  // Whether backwardFrom can give the chunk sums (blockRows a multiple of
  // kBlockSize) and the product (every row that a row of another block
  // reads reaches out of its own block itself, as with any symmetric pattern).
  bool givesChunkDots() const;
  bool givesProduct() const { return readsCross_; }

  std::size_t bytes() const {
    return invDiag_.capacity() * sizeof(double) + crossing_.capacity() * sizeof(std::uint64_t);
  }

private:
  bool outsideReadsCross(const CsrMatrix& A) const;

  std::int32_t blockRows_ = 1;
  std::vector<double> invDiag_;  // 1 / (a_ii + sum of |a_ij| outside the block); 0 if not positive
  std::vector<std::uint64_t> crossing_;  // bit i: row i has a column outside its block
  bool readsCross_ = false;  // every column read from outside its block is a crossing row
};

}  // namespace thermal
