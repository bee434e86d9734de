#include "assembly/CellColouring.h"

#include <algorithm>

#include "mesh/Mesh.h"

namespace thermal {

namespace {

// The cells ordered by the smallest position of their nodes (a counting
// sort, stable in cell index).
std::vector<std::int32_t> localityOrder(const ElementList& cells, const std::vector<std::int32_t>& position) {
  const std::size_t n = cells.size();
  std::vector<std::int32_t> key(n);
  std::vector<std::int64_t> start(position.size() + 1, 0);
  for (std::size_t e = 0; e < n; ++e) {
    const std::int32_t* v = cells.nodesOf(e);
    std::int32_t k = position[static_cast<std::size_t>(v[0])];
    for (int a = 1; a < cells.nodeCount(e); ++a) k = std::min(k, position[static_cast<std::size_t>(v[a])]);
    key[e] = k;
    ++start[static_cast<std::size_t>(k) + 1];
  }
  for (std::size_t k = 0; k + 1 < start.size(); ++k) start[k + 1] += start[k];
  std::vector<std::int32_t> order(n);
  for (std::size_t e = 0; e < n; ++e) order[start[static_cast<std::size_t>(key[e])]++] = static_cast<std::int32_t>(e);
  return order;
}

// First-fit colours of the blocks with `words` 64-bit masks of used colours
// per node; false when some block needs a colour beyond 64 * words.
bool firstFit(const ElementList& cells, const CellColouring& c, std::size_t nodes, int words,
              std::vector<std::int32_t>& colour) {
  std::vector<std::uint64_t> used(nodes * static_cast<std::size_t>(words), 0);
  const std::int32_t blocks = static_cast<std::int32_t>(colour.size());
  auto forEachNode = [&](std::int32_t b, auto visit) {
    for (std::int64_t k = c.blockBegin(b); k < c.blockEnd(b); ++k) {
      const std::size_t e = static_cast<std::size_t>(c.cells[static_cast<std::size_t>(k)]);
      const std::int32_t* v = cells.nodesOf(e);
      for (int a = 0; a < cells.nodeCount(e); ++a) visit(static_cast<std::size_t>(v[a]) * static_cast<std::size_t>(words));
    }
  };
  for (std::int32_t b = 0; b < blocks; ++b) {
    int chosen = -1;
    for (int w = 0; w < words && chosen < 0; ++w) {
      std::uint64_t taken = 0;
      forEachNode(b, [&](std::size_t at) { taken |= used[at + static_cast<std::size_t>(w)]; });
      if (~taken != 0) {
        int bit = 0;
        while (taken & (std::uint64_t{1} << bit)) ++bit;
        chosen = 64 * w + bit;
      }
    }
    if (chosen < 0) return false;
    const std::uint64_t mask = std::uint64_t{1} << (chosen % 64);
    forEachNode(b, [&](std::size_t at) { used[at + static_cast<std::size_t>(chosen / 64)] |= mask; });
    colour[static_cast<std::size_t>(b)] = chosen;
  }
  return true;
}

}  // namespace

CellColouring colourCells(const ElementList& cells, const std::vector<std::int32_t>& position) {
  CellColouring c;
  c.cells = localityOrder(cells, position);
  const std::int64_t blocks = (static_cast<std::int64_t>(c.cells.size()) + kCellsPerBlock - 1) / kCellsPerBlock;
  std::vector<std::int32_t> colour(static_cast<std::size_t>(blocks), -1);
  int words = 1;
  while (!firstFit(cells, c, position.size(), words, colour)) words *= 2;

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
