#include "assembly/NodeGraph.h"

#include "assembly/DofMap.h"
#include "assembly/PatternRows.h"
#include "mesh/Mesh.h"

namespace thermal {

CsrMatrix freeCouplings(const Mesh& mesh, const std::vector<std::int32_t>& couplingPieces, const DofMap& dofs) {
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

  // node -> elements: count, prefix sum, fill (the order inside a node's
  // list depends on the threads; the sorted rows made from it do not)
  const std::int64_t count = static_cast<std::int64_t>(elements);
  std::vector<std::int64_t> start(static_cast<std::size_t>(n) + 1, 0);
#pragma omp parallel for schedule(static) if (count > 16384)
  for (std::int64_t e = 0; e < count; ++e) {
    const std::int32_t* v;
    const int k = elementNodes(static_cast<std::size_t>(e), v);
    for (int a = 0; a < k; ++a) {
#pragma omp atomic
      ++start[static_cast<std::size_t>(v[a]) + 1];
    }
  }
  for (std::int32_t i = 0; i < n; ++i) start[i + 1] += start[i];
  std::vector<std::int32_t> elementsOf(static_cast<std::size_t>(start.back()));
  {
    std::vector<std::int64_t> fill(start.begin(), start.end() - 1);
#pragma omp parallel for schedule(static) if (count > 16384)
    for (std::int64_t e = 0; e < count; ++e) {
      const std::int32_t* v;
      const int k = elementNodes(static_cast<std::size_t>(e), v);
      for (int a = 0; a < k; ++a) {
        std::int64_t at;
#pragma omp atomic capture
        at = fill[static_cast<std::size_t>(v[a])]++;
        elementsOf[static_cast<std::size_t>(at)] = static_cast<std::int32_t>(e);
      }
    }
  }
  CsrMatrix A;
  A.n = dofs.freeCount();
  buildPatternRows(
      A.n,
      [&](std::int32_t r, std::vector<std::int32_t>& cols) {
        const std::int32_t node = dofs.nodeOfRow(r);
        cols.push_back(r);
        for (std::int64_t j = start[static_cast<std::size_t>(node)], e = start[static_cast<std::size_t>(node) + 1]; j < e; ++j) {
          const std::int32_t* v;
          const int k = elementNodes(static_cast<std::size_t>(elementsOf[static_cast<std::size_t>(j)]), v);
          for (int a = 0; a < k; ++a) {
            const std::int32_t c = dofs.row(v[a]);
            if (c >= 0) cols.push_back(c);
          }
        }
      },
      A.rowPtr, A.col);
  A.val.assign(A.col.size(), 0.0);
  return A;
}

}  // namespace thermal
