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

// First-fit colours with `words` 64-bit masks of used colours per node;
// false when some cell needs a colour beyond 64 * words.
bool firstFit(const ElementList& cells, const std::vector<std::int32_t>& order, std::size_t nodes, int words,
              std::vector<std::int32_t>& colour) {
  std::vector<std::uint64_t> used(nodes * static_cast<std::size_t>(words), 0);
  colour.assign(cells.size(), -1);
  for (const std::int32_t e : order) {
    const std::int32_t* v = cells.nodesOf(static_cast<std::size_t>(e));
    const int count = cells.nodeCount(static_cast<std::size_t>(e));
    int chosen = -1;
    for (int w = 0; w < words && chosen < 0; ++w) {
      std::uint64_t taken = 0;
      for (int a = 0; a < count; ++a) taken |= used[static_cast<std::size_t>(v[a]) * words + w];
      if (~taken != 0) {
        int bit = 0;
        while (taken & (std::uint64_t{1} << bit)) ++bit;
        chosen = 64 * w + bit;
      }
    }
    if (chosen < 0) return false;
    for (int a = 0; a < count; ++a)
      used[static_cast<std::size_t>(v[a]) * words + chosen / 64] |= std::uint64_t{1} << (chosen % 64);
    colour[static_cast<std::size_t>(e)] = chosen;
  }
  return true;
}

}  // namespace

CellColouring colourCells(const ElementList& cells, const std::vector<std::int32_t>& position) {
  const std::vector<std::int32_t> order = localityOrder(cells, position);
  std::vector<std::int32_t> colour;
  int words = 1;
  while (!firstFit(cells, order, position.size(), words, colour)) words *= 2;

  // group by colour, each colour keeping the locality order
  CellColouring c;
  int colours = 0;
  for (const std::int32_t k : colour) colours = std::max(colours, k + 1);
  c.colourStart.assign(static_cast<std::size_t>(colours) + 1, 0);
  for (const std::int32_t k : colour) ++c.colourStart[static_cast<std::size_t>(k) + 1];
  for (int k = 0; k < colours; ++k) c.colourStart[k + 1] += c.colourStart[k];
  c.cells.resize(order.size());
  std::vector<std::int64_t> fill(c.colourStart.begin(), c.colourStart.end() - 1);
  for (const std::int32_t e : order) c.cells[fill[colour[static_cast<std::size_t>(e)]]++] = e;
  return c;
}

}  // namespace thermal
