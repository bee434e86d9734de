#include "assembly/NodeGraph.h"

#include "assembly/PatternRows.h"
#include "mesh/Mesh.h"

namespace thermal {

CsrMatrix nodeGraph(const Mesh& mesh, const std::vector<std::int32_t>& couplingPieces) {
  const std::int32_t n = static_cast<std::int32_t>(mesh.nodeCount());
  const std::size_t cells = mesh.cells.size();
  // element e < cells is a cell, else piece couplingPieces[e - cells]
  auto elementNodes = [&](std::size_t e, const std::int32_t*& nodes) {
    if (e < cells) {
      nodes = mesh.cells.nodesOf(e);
      return mesh.cells.nodeCount(e);
    }
    const std::size_t p = static_cast<std::size_t>(couplingPieces[e - cells]);
    nodes = mesh.pieces.nodesOf(p);
    return mesh.pieces.nodeCount(p);
  };
  const std::size_t elements = cells + couplingPieces.size();

  // node -> elements: count, prefix sum, fill in element order
  std::vector<std::int64_t> start(static_cast<std::size_t>(n) + 1, 0);
  for (std::size_t e = 0; e < elements; ++e) {
    const std::int32_t* v;
    const int count = elementNodes(e, v);
    for (int a = 0; a < count; ++a) ++start[static_cast<std::size_t>(v[a]) + 1];
  }
  for (std::int32_t i = 0; i < n; ++i) start[i + 1] += start[i];
  std::vector<std::int32_t> elementsOf(static_cast<std::size_t>(start.back()));
  {
    std::vector<std::int64_t> fill(start.begin(), start.end() - 1);
    for (std::size_t e = 0; e < elements; ++e) {
      const std::int32_t* v;
      const int count = elementNodes(e, v);
      for (int a = 0; a < count; ++a) elementsOf[fill[v[a]]++] = static_cast<std::int32_t>(e);
    }
  }

  CsrMatrix graph;
  graph.n = n;
  buildPatternRows(
      n,
      [&](std::int32_t i, std::vector<std::int32_t>& cols) {
        cols.push_back(i);
        for (std::int64_t j = start[i], e = start[i + 1]; j < e; ++j) {
          const std::int32_t* v;
          const int count = elementNodes(static_cast<std::size_t>(elementsOf[j]), v);
          cols.insert(cols.end(), v, v + count);
        }
      },
      graph.rowPtr, graph.col);
  return graph;
}

}  // namespace thermal
