#include "linalg/HybridSmoother.h"

#include <algorithm>
#include <cmath>

#include "linalg/ParallelBlocks.h"

namespace thermal {

namespace {

struct Block {
  std::int32_t begin, end;
};

inline Block blockOf(std::int64_t b, std::int32_t blockRows, std::int32_t n) {
  const std::int64_t begin = b * blockRows;
  const std::int64_t end = begin + blockRows < n ? begin + blockRows : n;
  return {static_cast<std::int32_t>(begin), static_cast<std::int32_t>(end)};
}

inline std::int64_t blocksOf(std::int32_t n, std::int32_t blockRows) { return (n + blockRows - 1) / blockRows; }

// body(block) for every block, in parallel when the matrix is large; the
// blocks go to the threads as they come free (the blocks of a sweep do
// not depend on one another).
template <class Body>
void forEachBlock(std::int32_t n, std::int32_t blockRows, Body body) {
  const std::int64_t blocks = blocksOf(n, blockRows);
  const int threads = std::min<std::int64_t>(threadsFor(n), blocks);
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads) if (threads > 1)
  for (std::int64_t b = 0; b < blocks; ++b) body(blockOf(b, blockRows, n));
}

// Row i of A times v, with v_j = x_j inside the block and old(j) outside.
// Rows whose columns all lie in the block (most of them) skip the test.
template <class Outside>
inline double rowTimesMixed(const std::int64_t* rp, const std::int32_t* ac, const double* av, std::int32_t i,
                            Block blk, const double* x, const Outside& old) {
  const std::int64_t begin = rp[i], end = rp[i + 1];
  double s = 0.0;
  if (begin == end) return s;
  if (ac[begin] >= blk.begin && ac[end - 1] < blk.end) {
    for (std::int64_t j = begin; j < end; ++j) s += av[j] * x[ac[j]];
    return s;
  }
  for (std::int64_t j = begin; j < end; ++j) {
    const std::int32_t c = ac[j];
    s += av[j] * (c >= blk.begin && c < blk.end ? x[c] : old(c));
  }
  return s;
}

// The forward sweep of one block from x = 0:
// x_i = (b_i - sum over j < i in the block of a_ij x_j) / d_i
void sweepForwardFromZero(Block blk, const std::int64_t* rp, const std::int32_t* ac, const double* av,
                          const double* inv, const double* b, double* x) {
  for (std::int32_t i = blk.begin; i < blk.end; ++i) {
    double s = b[i];
    for (std::int64_t j = rp[i], e = rp[i + 1]; j < e; ++j) {
      const std::int32_t c = ac[j];
      if (c >= i) break;
      if (c >= blk.begin) s -= av[j] * x[c];
    }
    x[i] = s * inv[i];
  }
}

// sweep(block) for every block, then rowOf(i) for every row when rows is
// set: inside the block's task for its rows without a column outside the
// block (they read only what its sweep wrote), and once every block is
// swept for the crossing rows.
template <class Sweep, class Row>
void sweepThenRows(std::int32_t n, std::int32_t blockRows, const std::vector<std::uint64_t>& crossingBits, bool rows,
                   Sweep sweep, Row rowOf) {
  const std::uint64_t* crossing = crossingBits.data();
  const auto crosses = [crossing](std::int32_t i) { return (crossing[i / 64] >> (i % 64)) & 1u; };
  const std::int64_t blocks = blocksOf(n, blockRows);
  const std::int64_t words = static_cast<std::int64_t>(crossingBits.size());
  const int threads = std::min<std::int64_t>(threadsFor(n), blocks);
#pragma omp parallel num_threads(threads) if (threads > 1)
  {
#pragma omp for schedule(dynamic, 1)
    for (std::int64_t k = 0; k < blocks; ++k) {
      const Block blk = blockOf(k, blockRows, n);
      sweep(blk);
      if (rows)
        for (std::int32_t i = blk.begin; i < blk.end; ++i)
          if (!crosses(i)) rowOf(i);
    }
    if (rows) {
#pragma omp for schedule(dynamic, 64)
      for (std::int64_t w = 0; w < words; ++w) {
        for (std::uint64_t bits = crossing[w]; bits != 0; bits &= bits - 1)
          rowOf(static_cast<std::int32_t>(64 * w + __builtin_ctzll(bits)));
      }
    }
  }
}

}  // namespace

HybridSmoother::HybridSmoother(const CsrMatrix& A, std::int32_t blockRows)
    : blockRows_(blockRows > 0 ? blockRows : 1), invDiag_(static_cast<std::size_t>(A.n), 0.0),
      crossing_((static_cast<std::size_t>(A.n) + 63) / 64, 0) {
  // a word of crossing_ holds 64 rows; with blockRows a multiple of 64 no
  // two blocks (threads) write one word, otherwise the bits are set after
  const bool wordsInBlocks = blockRows_ % 64 == 0;
  forEachBlock(A.n, blockRows_, [&](Block blk) {
    for (std::int32_t i = blk.begin; i < blk.end; ++i) {
      double d = 0.0;
      bool crosses = false;
      for (std::int64_t j = A.rowPtr[i], e = A.rowPtr[i + 1]; j < e; ++j) {
        const std::int32_t c = A.col[j];
        if (c == i) {
          d += A.val[j];
        } else if (c < blk.begin || c >= blk.end) {
          d += std::fabs(A.val[j]);
          crosses = true;
        }
      }
      invDiag_[i] = d > 0.0 && std::isfinite(d) ? 1.0 / d : 0.0;
      if (crosses && wordsInBlocks) crossing_[static_cast<std::size_t>(i) / 64] |= std::uint64_t{1} << (i % 64);
    }
  });
  if (!wordsInBlocks) {
    for (std::int64_t b = 0, blocks = blocksOf(A.n, blockRows_); b < blocks; ++b) {
      const Block blk = blockOf(b, blockRows_, A.n);
      for (std::int32_t i = blk.begin; i < blk.end; ++i) {
        const std::int64_t begin = A.rowPtr[i], end = A.rowPtr[i + 1];
        if (begin < end && (A.col[begin] < blk.begin || A.col[end - 1] >= blk.end))
          crossing_[static_cast<std::size_t>(i) / 64] |= std::uint64_t{1} << (i % 64);
      }
    }
  }
  readsCross_ = outsideReadsCross(A);
}

bool HybridSmoother::outsideReadsCross(const CsrMatrix& A) const {
  // each block: every column outside it of its crossing rows is flagged
  const std::int64_t blocks = blocksOf(A.n, blockRows_);
  std::vector<unsigned char> ok(static_cast<std::size_t>(blocks), 1);
  const std::uint64_t* crossing = crossing_.data();
  forEachBlock(A.n, blockRows_, [&](Block blk) {
    for (std::int32_t i = blk.begin; i < blk.end; ++i)
      for (std::int64_t j = A.rowPtr[i], e = A.rowPtr[i + 1]; j < e; ++j) {
        const std::int32_t c = A.col[j];
        if ((c < blk.begin || c >= blk.end) && !((crossing[c / 64] >> (c % 64)) & 1u))
          ok[static_cast<std::size_t>(blk.begin / blockRows_)] = 0;
      }
  });
  return std::all_of(ok.begin(), ok.end(), [](unsigned char v) { return v != 0; });
}

void HybridSmoother::forwardFromZero(const CsrMatrix& A, const double* b, double* x) const {
  // x_i = (b_i - sum over j < i in the block of a_ij x_j) / d_i
  const std::int64_t* rp = A.rowPtr.data();
  const std::int32_t* ac = A.col.data();
  const double* av = A.val.data();
  const double* inv = invDiag_.data();
  forEachBlock(A.n, blockRows_, [=](Block blk) { sweepForwardFromZero(blk, rp, ac, av, inv, b, x); });
}

void HybridSmoother::forwardFromZeroResidual(const CsrMatrix& A, const double* b, double* x, double* r) const {
  // 1. each block: the sweep of forwardFromZero, then r_i = b_i - A_i x
  //    for its rows without a column outside the block
  // 2. (every block swept) r_i for the rows with one
  const std::int64_t* rp = A.rowPtr.data();
  const std::int32_t* ac = A.col.data();
  const double* av = A.val.data();
  const double* inv = invDiag_.data();
  const auto residualOf = [=](std::int32_t i) {
    double s = 0.0;
    for (std::int64_t j = rp[i], e = rp[i + 1]; j < e; ++j) s += av[j] * x[ac[j]];
    r[i] = b[i] - s;
  };
  sweepThenRows(
      A.n, blockRows_, crossing_, true, [=](Block blk) { sweepForwardFromZero(blk, rp, ac, av, inv, b, x); }, residualOf);
}

void HybridSmoother::forward(const CsrMatrix& A, const double* b, double* x, double* old) const {
  // x_i = x_i + (b_i - sum_j a_ij v_j) / d_i, with v_j the current x_j in
  // the block and the old x_j outside it
  const std::int64_t* rp = A.rowPtr.data();
  const std::int32_t* ac = A.col.data();
  const double* av = A.val.data();
  const double* inv = invDiag_.data();
  parallelFor(A.n, [=](std::int64_t i) { old[i] = x[i]; });
  const auto outside = [old](std::int32_t c) { return old[c]; };
  forEachBlock(A.n, blockRows_, [=](Block blk) {
    for (std::int32_t i = blk.begin; i < blk.end; ++i)
      x[i] += inv[i] * (b[i] - rowTimesMixed(rp, ac, av, i, blk, x, outside));
  });
}

void HybridSmoother::backward(const CsrMatrix& A, const double* b, double* x, const double* old) const {
  // the same, rows of each block in descending order
  const std::int64_t* rp = A.rowPtr.data();
  const std::int32_t* ac = A.col.data();
  const double* av = A.val.data();
  const double* inv = invDiag_.data();
  const auto outside = [old](std::int32_t c) { return old[c]; };
  forEachBlock(A.n, blockRows_, [=](Block blk) {
    for (std::int32_t i = blk.end - 1; i >= blk.begin; --i)
      x[i] += inv[i] * (b[i] - rowTimesMixed(rp, ac, av, i, blk, x, outside));
  });
}

bool HybridSmoother::givesChunkDots() const { return blockRows_ % kBlockSize == 0; }

void HybridSmoother::backwardFrom(const CsrMatrix& A, const double* b, const CorrectedIterate& start, double* out,
                                  double* chunkDots, double* product) const {
  // 1. each block: out = start on its rows, the backward sweep of
  //    backward() with old(j) = start(j), its chunks' sums of b_i out_i,
  //    and product_i = A_i out for its rows without a column outside it
  // 2. (every block swept) product_i for the rows with one
  const std::int64_t* rp = A.rowPtr.data();
  const std::int32_t* ac = A.col.data();
  const double* av = A.val.data();
  const double* inv = invDiag_.data();
  const auto productOf = [=](std::int32_t i) {
    double s = 0.0;
    for (std::int64_t j = rp[i], e = rp[i + 1]; j < e; ++j) s += av[j] * out[ac[j]];
    product[i] = s;
  };
  const bool dots = chunkDots != nullptr && givesChunkDots();
  const bool products = product != nullptr && givesProduct();
  const auto sweep = [&](Block blk) {
    for (std::int32_t i = blk.begin; i < blk.end; ++i) out[i] = start(i);
    for (std::int32_t i = blk.end - 1; i >= blk.begin; --i)
      out[i] += inv[i] * (b[i] - rowTimesMixed(rp, ac, av, i, blk, out, start));
    if (dots) {
      auto term = [b, out](std::int64_t i) { return b[i] * out[i]; };
      for (std::int64_t begin = blk.begin; begin < blk.end; begin += kBlockSize) {
        const std::int64_t end = std::min<std::int64_t>(begin + kBlockSize, blk.end);
        chunkDots[begin / kBlockSize] = sumBlock(begin, end, term);
      }
    }
  };
  sweepThenRows(A.n, blockRows_, crossing_, products, sweep, productOf);
}

}  // namespace thermal
