#pragma once
// Rectangular sparse matrices in compressed rows (the interpolation and
// restriction of the multigrid hierarchy), their row-parallel construction,
// transposition and the Galerkin product.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/LoopFailure.h"

#include "linalg/CsrMatrix.h"
#include "linalg/ParallelBlocks.h"

namespace thermal {

// Columns ascending in each row.
struct SparseRows : CompressedRows {
  std::int32_t rows = 0;
  std::int32_t cols = 0;
};

// Rows per chunk of a row-parallel construction.
constexpr std::int32_t kRowChunk = 2048;

// Builds `rows` rows in parallel: fill(i, scratch, cols, vals) appends the
// entries of row i. Rows are cut into fixed chunks, each chunk appends to a
// buffer of its own, and the buffers are joined in chunk order, so the
// result does not depend on the thread count. Each thread works with its
// own copy of scratch, which fill must leave as it found it. Buffers are
// reserved for expectedPerRow entries a row: growing them from scratch
// would reallocate, and unmapping memory stalls every thread.
template <class Scratch, class FillRow>
void buildRows(std::int32_t rows, std::int64_t expectedPerRow, const Scratch& scratchPrototype, FillRow fill,
               std::vector<std::int64_t>& rowPtr, std::vector<std::int32_t>& col, std::vector<double>& val) {
  struct Chunk {
    std::vector<std::int32_t> col;
    std::vector<double> val;
  };
  const std::int32_t chunks = (rows + kRowChunk - 1) / kRowChunk;
  std::vector<Chunk> buffer(static_cast<std::size_t>(chunks));
  rowPtr.assign(static_cast<std::size_t>(rows) + 1, 0);
  const int threads = threadsFor(chunks, 1);
  // pass 1: each chunk fills its buffer and the row lengths (a thread whose
  // scratch copy fails stops the loop as its iteration -1)
  LoopFailure failure;
#pragma omp parallel num_threads(threads) if (threads > 1)
  {
    std::optional<Scratch> made;
    failure.run(-1, [&] { made.emplace(scratchPrototype); });
#pragma omp for schedule(dynamic, 1)
    for (std::int32_t c = 0; c < chunks; ++c) failure.run(c, [&] {
      if (!made) return;
      Scratch& scratch = *made;
      Chunk& chunk = buffer[static_cast<std::size_t>(c)];
      const std::int32_t end = c == chunks - 1 ? rows : (c + 1) * kRowChunk;
      const std::size_t expected = static_cast<std::size_t>(expectedPerRow) * static_cast<std::size_t>(end - c * kRowChunk);
      chunk.col.reserve(expected);
      chunk.val.reserve(expected);
      for (std::int32_t i = c * kRowChunk; i < end; ++i) {
        const std::size_t before = chunk.col.size();
        fill(i, scratch, chunk.col, chunk.val);
        rowPtr[static_cast<std::size_t>(i) + 1] = static_cast<std::int64_t>(chunk.col.size() - before);
      }
    });
  }
  failure.rethrow();
  // pass 2: row pointers
  for (std::int32_t i = 0; i < rows; ++i) rowPtr[i + 1] += rowPtr[i];
  // pass 3: the buffers joined in chunk order
  col.resize(static_cast<std::size_t>(rowPtr.back()));
  val.resize(static_cast<std::size_t>(rowPtr.back()));
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads) if (threads > 1)
  for (std::int32_t c = 0; c < chunks; ++c) {
    Chunk& chunk = buffer[static_cast<std::size_t>(c)];
    const std::int64_t at = rowPtr[static_cast<std::size_t>(c) * kRowChunk];
    std::copy(chunk.col.begin(), chunk.col.end(), col.begin() + at);
    std::copy(chunk.val.begin(), chunk.val.end(), val.begin() + at);
    chunk = Chunk{};
  }
}

// Transpose of the rows x cols matrix (rowPtr, col, val): the entries whose
// keep flag is set (all when keep is null), values when val is not null.
// Rows of the result list their columns ascending.
SparseRows transposeRows(std::int32_t rows, std::int32_t cols, const std::int64_t* rowPtr, const std::int32_t* col,
                         const double* val, const std::uint8_t* keep);

inline SparseRows transpose(const SparseRows& M) {
  return transposeRows(M.rows, M.cols, M.rowPtr.data(), M.col.data(), M.val.empty() ? nullptr : M.val.data(),
                       nullptr);
}

// Galerkin product R A P (R = P^T for the symmetric case), each coarse row
// gathered from the rows of R, A and P in stored order. The diagonal is
// always stored; other exact zeros are dropped.
CsrMatrix galerkinProduct(const SparseRows& R, const CsrMatrix& A, const SparseRows& P);

// y = M x (x has M.cols entries, y has M.rows).
void multiply(const SparseRows& M, const double* x, double* y);

// y = y + M x
void multiplyAdd(const SparseRows& M, const double* x, double* y);

}  // namespace thermal
