#pragma once
// A square sparse matrix in compressed rows, column indices sorted in each
// row (the diagonal included even when zero).

#include <cstdint>
#include <vector>

namespace thermal {

struct CsrMatrix {
  std::int32_t n = 0;                // rows and columns
  std::vector<std::int64_t> rowPtr;  // n + 1 entries
  std::vector<std::int32_t> col;     // column of each entry
  std::vector<double> val;           // value of each entry

  std::int64_t nnz() const { return rowPtr.empty() ? 0 : rowPtr.back(); }
  std::size_t bytes() const {
    return rowPtr.capacity() * sizeof(std::int64_t) + col.capacity() * sizeof(std::int32_t) +
           val.capacity() * sizeof(double);
  }
};

}  // namespace thermal
