#pragma once
// The domain cells in assembly order: sorted for locality (by the first
// position of their nodes in the locality order), then split into colours
// so that no two cells of one colour share a node. Cells of one colour
// write disjoint rows and can be assembled in parallel; the colours run one
// after the other, so every matrix entry is summed in the same order for
// any thread count.

#include <cstdint>
#include <vector>

namespace thermal {

struct ElementList;

struct CellColouring {
  std::vector<std::int32_t> cells;        // cell indices, colour by colour
  std::vector<std::int64_t> colourStart;  // colours() + 1 offsets into cells

  int colours() const { return colourStart.empty() ? 0 : static_cast<int>(colourStart.size()) - 1; }
  std::size_t bytes() const {
    return cells.capacity() * sizeof(std::int32_t) + colourStart.capacity() * sizeof(std::int64_t);
  }
};

// position[v]: the place of node v in the locality order (nodeCount entries).
// Colours by first fit in the sorted order.
CellColouring colourCells(const ElementList& cells, const std::vector<std::int32_t>& position);

}  // namespace thermal
