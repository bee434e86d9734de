#include "assembly/CellColouring.h"

#include <algorithm>

#include "assembly/NodeGraph.h"
#include "linalg/RadixSort.h"
#include "mesh/Mesh.h"

namespace thermal {

namespace {

// Cells ahead whose nodes' entries are fetched while one is read.
constexpr std::int64_t kAhead = 32;

// First-fit colours of the blocks in block order, with `words` 64-bit masks
// of used colours per position; false when some block needs a colour
// beyond 64 * words. A block's cells are consecutive in the elements, so
// are its nodes (repeats do no harm: a colour is taken or not).
bool firstFit(const CellColouring& c, const AssemblyElements& elements, const std::vector<std::int32_t>& position,
              int words, std::vector<std::int32_t>& colour) {
  const std::size_t w = static_cast<std::size_t>(words);
  std::vector<std::uint64_t> used(w * position.size(), 0);
  const std::int32_t* nodes = elements.nodes.data();
  const std::int32_t* pos = position.data();
  for (std::size_t b = 0; b < colour.size(); ++b) {
    const std::int64_t begin = elements.start[static_cast<std::size_t>(c.blockBegin(static_cast<std::int32_t>(b)))];
    const std::int64_t end = elements.start[static_cast<std::size_t>(c.blockEnd(static_cast<std::int32_t>(b)))];
    int chosen = -1;
    for (std::size_t word = 0; word < w && chosen < 0; ++word) {
      std::uint64_t taken = 0;
      for (std::int64_t j = begin; j < end; ++j) {
        if (j + kAhead < end) __builtin_prefetch(pos + nodes[j + kAhead]);
        taken |= used[static_cast<std::size_t>(pos[nodes[j]]) * w + word];
      }
      if (~taken != 0) chosen = 64 * static_cast<int>(word) + __builtin_ctzll(~taken);
    }
    if (chosen < 0) return false;
    const std::uint64_t mask = std::uint64_t{1} << (chosen % 64);
    for (std::int64_t j = begin; j < end; ++j)
      used[static_cast<std::size_t>(pos[nodes[j]]) * w + static_cast<std::size_t>(chosen / 64)] |= mask;
    colour[b] = chosen;
  }
  return true;
}

}  // namespace

std::vector<std::int32_t> localityOrder(const ElementList& cells, const std::vector<std::int32_t>& position) {
  const std::int64_t n = static_cast<std::int64_t>(cells.size());
  const std::int32_t* nodes = cells.nodes.data();
  const std::int64_t entries = static_cast<std::int64_t>(cells.nodes.size());
  const std::int32_t* pos = position.data();
  // the smallest position above the cell's index in one word, sorted stably
  // by the position: cells of one position stay in index order
  const int cellBits = bitsFor(n);
  std::vector<std::uint64_t> keyed(static_cast<std::size_t>(n));
#pragma omp parallel for schedule(static) if (n > 16384)
  for (std::int64_t e = 0; e < n; ++e) {
    const std::int64_t first = cells.offset[static_cast<std::size_t>(e)], last = cells.offset[static_cast<std::size_t>(e) + 1];
    for (std::int64_t j = first; j < last; ++j)
      if (j + kAhead < entries) __builtin_prefetch(pos + nodes[j + kAhead]);
    std::int32_t k = pos[nodes[first]];
    for (std::int64_t j = first + 1; j < last; ++j) k = std::min(k, pos[nodes[j]]);
    keyed[static_cast<std::size_t>(e)] = static_cast<std::uint64_t>(k) << cellBits | static_cast<std::uint64_t>(e);
  }
  radixSort(keyed, bitsFor(static_cast<std::int64_t>(position.size())),
            [&](std::uint64_t item) { return item >> cellBits; });
  std::vector<std::int32_t> order(static_cast<std::size_t>(n));
  const std::uint64_t cellMask = (std::uint64_t{1} << cellBits) - 1;
#pragma omp parallel for schedule(static) if (n > 16384)
  for (std::int64_t k = 0; k < n; ++k)
    order[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(keyed[static_cast<std::size_t>(k)] & cellMask);
  return order;
}

CellColouring colourCells(std::vector<std::int32_t> cellOrder, const AssemblyElements& elements,
                          const std::vector<std::int32_t>& position) {
  CellColouring c;
  c.cells = std::move(cellOrder);
  const std::int64_t blocks = c.blockCount();
  std::vector<std::int32_t> colour(static_cast<std::size_t>(blocks), -1);
  int words = 1;
  while (!firstFit(c, elements, position, words, colour)) words *= 2;

  // the blocks grouped by colour, in block order inside each colour
  int colours = 0;
  for (const std::int32_t k : colour) colours = std::max(colours, k + 1);
  c.colourStart.assign(static_cast<std::size_t>(colours) + 1, 0);
  for (const std::int32_t k : colour) ++c.colourStart[static_cast<std::size_t>(k) + 1];
  for (int k = 0; k < colours; ++k) c.colourStart[k + 1] += c.colourStart[k];
  c.blocks.resize(static_cast<std::size_t>(blocks));
  std::vector<std::int64_t> fill(c.colourStart.begin(), c.colourStart.end() - 1);
  for (std::int32_t b = 0; b < static_cast<std::int32_t>(blocks); ++b)
    c.blocks[static_cast<std::size_t>(fill[static_cast<std::size_t>(colour[static_cast<std::size_t>(b)])]++)] = b;
  return c;
}

}  // namespace thermal
