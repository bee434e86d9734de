#pragma once
// Row-parallel construction of a sparsity pattern: the rows are cut into
// fixed chunks, each chunk makes its rows (sorted, no duplicates) into a
// buffer of its own, and the buffers are joined in chunk order. The
// pattern so does not depend on the thread count.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/LoopFailure.h"

namespace thermal {

// Sorts [first, last) ascending: by insertion for the short rows of a
// mesh's pattern (a few to some tens of columns), else by std::sort.
inline void sortRow(std::int32_t* first, std::int32_t* last) {
  if (last - first > 48) {
    std::sort(first, last);
    return;
  }
  for (std::int32_t* i = first + (first != last); i < last; ++i) {
    const std::int32_t v = *i;
    std::int32_t* j = i;
    for (; j > first && *(j - 1) > v; --j) *j = *(j - 1);
    *j = v;
  }
}

// makeRow(i, cols) appends to cols the columns of row i, in any order and
// possibly repeated, or each once and ascending with `sorted` (cols may
// hold earlier rows: only what it appends is row i). Patterns with fewer chunks than
// parallelMin are made on the calling thread.
template <class MakeRow>
void buildPatternRows(std::int32_t rows, MakeRow makeRow, std::vector<std::int64_t>& rowPtr,
                      std::vector<std::int32_t>& col, bool sorted = false, std::int32_t rowsPerChunk = 2048,
                      std::int32_t parallelMin = 2) {
  const std::int32_t chunks = (rows + rowsPerChunk - 1) / rowsPerChunk;
  std::vector<std::vector<std::int32_t>> buffer(static_cast<std::size_t>(chunks));
  rowPtr.assign(static_cast<std::size_t>(rows) + 1, 0);
  // pass 1: each chunk's rows into its buffer, the row lengths
  LoopFailure failure;  // the buffers grow
#pragma omp parallel for schedule(dynamic, 1) if (chunks >= parallelMin)
  for (std::int32_t c = 0; c < chunks; ++c) {
    failure.run(c, [&] {
      std::vector<std::int32_t>& cols = buffer[static_cast<std::size_t>(c)];
      const std::int32_t end = std::min(rows, (c + 1) * rowsPerChunk);
      for (std::int32_t i = c * rowsPerChunk; i < end; ++i) {
        const std::size_t begin = cols.size();
        makeRow(i, cols);
        if (!sorted) {
          sortRow(cols.data() + begin, cols.data() + cols.size());
          cols.erase(std::unique(cols.begin() + static_cast<std::ptrdiff_t>(begin), cols.end()), cols.end());
        }
        rowPtr[static_cast<std::size_t>(i) + 1] = static_cast<std::int64_t>(cols.size() - begin);
      }
    });
  }
  failure.rethrow();
  // pass 2: row pointers
  for (std::int32_t i = 0; i < rows; ++i) rowPtr[i + 1] += rowPtr[i];
  // pass 3: the buffers joined in chunk order
  col.resize(static_cast<std::size_t>(rowPtr.back()));
#pragma omp parallel for schedule(dynamic, 1) if (chunks >= parallelMin)
  for (std::int32_t c = 0; c < chunks; ++c) {
    std::vector<std::int32_t>& cols = buffer[static_cast<std::size_t>(c)];
    std::copy(cols.begin(), cols.end(), col.begin() + rowPtr[static_cast<std::size_t>(c) * rowsPerChunk]);
    std::vector<std::int32_t>().swap(cols);
  }
}

}  // namespace thermal
