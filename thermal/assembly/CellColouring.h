#pragma once
// The domain cells in assembly order: sorted for locality (by the first
// position of their nodes in the locality order), cut into blocks of
// consecutive cells, and the blocks split into colours so that no two
// blocks of one colour share a node. Blocks of one colour write disjoint
// rows and are assembled in parallel, each block's cells in order on one
// thread; the colours run one after the other. The blocks depend on the
// mesh only, so every matrix entry is summed in the same order for any
// thread count.

#include <cstdint>
#include <vector>

namespace thermal {

struct ElementList;
struct AssemblyElements;

// Cells per block.
constexpr std::int64_t kCellsPerBlock = 512;

struct CellColouring {
  std::vector<std::int32_t> cells;        // cell indices in locality order
  std::vector<std::int32_t> blocks;       // block indices, colour by colour
  std::vector<std::int64_t> colourStart;  // colours() + 1 offsets into blocks

  int colours() const { return colourStart.empty() ? 0 : static_cast<int>(colourStart.size()) - 1; }
  std::int64_t blockCount() const {
    return (static_cast<std::int64_t>(cells.size()) + kCellsPerBlock - 1) / kCellsPerBlock;
  }
  // The cells of block b: [blockBegin(b), blockEnd(b)) in cells.
  std::int64_t blockBegin(std::int32_t b) const { return b * kCellsPerBlock; }
  std::int64_t blockEnd(std::int32_t b) const {
    const std::int64_t end = (b + 1) * kCellsPerBlock;
    return end < static_cast<std::int64_t>(cells.size()) ? end : static_cast<std::int64_t>(cells.size());
  }
  std::size_t bytes() const {
    return (cells.capacity() + blocks.capacity()) * sizeof(std::int32_t) +
           colourStart.capacity() * sizeof(std::int64_t);
  }
};

// The cells ordered by the smallest position of their nodes (position[v]:
// the place of node v in the locality order, one entry per mesh node),
// stable in cell index.
std::vector<std::int32_t> localityOrder(const ElementList& cells, const std::vector<std::int32_t>& position);

// The blocks of cellOrder (from localityOrder) coloured by first fit in
// block order; elements: the nodes of the cells of cellOrder, first in it
// (assemblyElements).
CellColouring colourCells(std::vector<std::int32_t> cellOrder, const AssemblyElements& elements,
                          const std::vector<std::int32_t>& position);

}  // namespace thermal
