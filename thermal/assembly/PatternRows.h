#pragma once
// Row-parallel construction of a sparsity pattern in two passes: count,
// prefix sum, fill. Each row is made on its own (sorted, no duplicates), so
// the pattern does not depend on the thread count; only one copy of the
// columns is ever held.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace thermal {

// makeRow(i, cols) leaves in cols (cleared first by the caller) the
// columns of row i, in any order and possibly repeated.
template <class MakeRow>
void buildPatternRows(std::int32_t rows, MakeRow makeRow, std::vector<std::int64_t>& rowPtr,
                      std::vector<std::int32_t>& col) {
  auto sortedRow = [&](std::int32_t i, std::vector<std::int32_t>& cols) {
    cols.clear();
    makeRow(i, cols);
    std::sort(cols.begin(), cols.end());
    cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
  };
  rowPtr.assign(static_cast<std::size_t>(rows) + 1, 0);
  // pass 1: row lengths
#pragma omp parallel if (rows > 16384)
  {
    std::vector<std::int32_t> cols;
#pragma omp for schedule(static)
    for (std::int32_t i = 0; i < rows; ++i) {
      sortedRow(i, cols);
      rowPtr[static_cast<std::size_t>(i) + 1] = static_cast<std::int64_t>(cols.size());
    }
  }
  // pass 2: row pointers
  for (std::int32_t i = 0; i < rows; ++i) rowPtr[i + 1] += rowPtr[i];
  // pass 3: columns
  col.assign(static_cast<std::size_t>(rowPtr.back()), 0);
#pragma omp parallel if (rows > 16384)
  {
    std::vector<std::int32_t> cols;
#pragma omp for schedule(static)
    for (std::int32_t i = 0; i < rows; ++i) {
      sortedRow(i, cols);
      std::copy(cols.begin(), cols.end(), col.begin() + rowPtr[static_cast<std::size_t>(i)]);
    }
  }
}

}  // namespace thermal
