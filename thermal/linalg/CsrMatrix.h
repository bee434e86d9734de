#pragma once
// Sparse matrices in compressed rows: the storage they share, and the square
// matrix of a linear system with its column indices sorted in each row (the
// diagonal included even when zero).

#include <cstdint>
#include <vector>

namespace thermal {

struct CompressedRows {
  std::vector<std::int64_t> rowPtr;  // one entry per row + 1
  std::vector<std::int32_t> col;     // column of each entry
  std::vector<double> val;           // value of each entry (empty for a pattern)

  std::int64_t nnz() const { return rowPtr.empty() ? 0 : rowPtr.back(); }
  std::size_t bytes() const {
    return rowPtr.capacity() * sizeof(std::int64_t) + col.capacity() * sizeof(std::int32_t) +
           val.capacity() * sizeof(double);
  }
};

struct CsrMatrix : CompressedRows {
  std::int32_t n = 0;  // rows and columns
};

}  // namespace thermal
