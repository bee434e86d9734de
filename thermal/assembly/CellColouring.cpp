#include "assembly/CellColouring.h"

#include <algorithm>

#include "assembly/PatternRows.h"
#include "mesh/Mesh.h"

namespace thermal {

namespace {

// The positions of every cell's nodes, laid out as cells.nodes: one
// gather through the mesh's numbering (which gmsh leaves in no spatial
// order) that the sort key and the block lists then read.
std::vector<std::int32_t> cellPositions(const ElementList& cells, const std::vector<std::int32_t>& position) {
  std::vector<std::int32_t> out(cells.nodes.size());
#pragma omp parallel for schedule(static) if (out.size() > 16384)
  for (std::int64_t j = 0; j < static_cast<std::int64_t>(out.size()); ++j)
    out[static_cast<std::size_t>(j)] = position[static_cast<std::size_t>(cells.nodes[static_cast<std::size_t>(j)])];
  return out;
}

// The cells ordered by the smallest position of their nodes (a counting
// sort, stable in cell index).
std::vector<std::int32_t> localityOrder(const ElementList& cells, const std::vector<std::int32_t>& cellPos,
                                        std::size_t nodes) {
  const std::int64_t n = static_cast<std::int64_t>(cells.size());
  std::vector<std::int32_t> key(static_cast<std::size_t>(n));
#pragma omp parallel for schedule(static) if (n > 16384)
  for (std::int64_t e = 0; e < n; ++e) {
    const std::int32_t* p = cellPos.data() + cells.offset[static_cast<std::size_t>(e)];
    std::int32_t k = p[0];
    for (int a = 1; a < cells.nodeCount(static_cast<std::size_t>(e)); ++a) k = std::min(k, p[a]);
    key[static_cast<std::size_t>(e)] = k;
  }
  std::vector<std::int64_t> start(nodes + 1, 0);
  for (const std::int32_t k : key) ++start[static_cast<std::size_t>(k) + 1];
  for (std::size_t k = 0; k + 1 < start.size(); ++k) start[k + 1] += start[k];
  std::vector<std::int32_t> order(static_cast<std::size_t>(n));
  for (std::int64_t e = 0; e < n; ++e)
    order[static_cast<std::size_t>(start[static_cast<std::size_t>(key[static_cast<std::size_t>(e)])]++)] =
        static_cast<std::int32_t>(e);
  return order;
}

// The positions of the nodes of each block, sorted, once each.
struct BlockNodes {
  std::vector<std::int64_t> start;
  std::vector<std::int32_t> position;
};

BlockNodes blockNodes(const ElementList& cells, const CellColouring& c, const std::vector<std::int32_t>& cellPos) {
  BlockNodes b;
  buildPatternRows(
      static_cast<std::int32_t>(c.blockCount()),
      [&](std::int32_t block, std::vector<std::int32_t>& out) {
        for (std::int64_t k = c.blockBegin(block); k < c.blockEnd(block); ++k) {
          const std::size_t e = static_cast<std::size_t>(c.cells[static_cast<std::size_t>(k)]);
          out.insert(out.end(), cellPos.begin() + cells.offset[e], cellPos.begin() + cells.offset[e + 1]);
        }
      },
      b.start, b.position, 1);
  return b;
}

// First-fit colours of the blocks with `words` 64-bit masks of used colours
// per node; false when some block needs a colour beyond 64 * words.
bool firstFit(const BlockNodes& nodes, int words, std::vector<std::int32_t>& colour) {
  const std::size_t w = static_cast<std::size_t>(words);
  std::vector<std::uint64_t> used(nodes.position.empty() ? 0 : w * (static_cast<std::size_t>(
                                                                        *std::max_element(nodes.position.begin(), nodes.position.end())) + 1),
                                  0);
  for (std::size_t b = 0; b < colour.size(); ++b) {
    const std::int64_t begin = nodes.start[b], end = nodes.start[b + 1];
    int chosen = -1;
    for (std::size_t word = 0; word < w && chosen < 0; ++word) {
      std::uint64_t taken = 0;
      for (std::int64_t j = begin; j < end; ++j) taken |= used[static_cast<std::size_t>(nodes.position[j]) * w + word];
      if (~taken != 0) {
        int bit = 0;
        while (taken & (std::uint64_t{1} << bit)) ++bit;
        chosen = 64 * static_cast<int>(word) + bit;
      }
    }
    if (chosen < 0) return false;
    const std::uint64_t mask = std::uint64_t{1} << (chosen % 64);
    for (std::int64_t j = begin; j < end; ++j)
      used[static_cast<std::size_t>(nodes.position[j]) * w + static_cast<std::size_t>(chosen / 64)] |= mask;
    colour[b] = chosen;
  }
  return true;
}

}  // namespace

CellColouring colourCells(const ElementList& cells, const std::vector<std::int32_t>& position) {
  CellColouring c;
  std::vector<std::int32_t> cellPos = cellPositions(cells, position);
  c.cells = localityOrder(cells, cellPos, position.size());
  const std::int64_t blocks = c.blockCount();
  std::vector<std::int32_t> colour(static_cast<std::size_t>(blocks), -1);
  {
    const BlockNodes nodes = blockNodes(cells, c, cellPos);
    std::vector<std::int32_t>().swap(cellPos);
    int words = 1;
    while (!firstFit(nodes, words, colour)) words *= 2;
  }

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
