#include "assembly/SystemLayout.h"

#include <malloc.h>

#include "assembly/HeatProblem.h"
#include "assembly/NodeGraph.h"
#include "assembly/PatternRows.h"
#include "linalg/Ordering.h"
#include "mesh/Mesh.h"

namespace thermal {

namespace {

// The pieces with a boundary matrix: convection and radiation.
std::vector<std::int32_t> couplingPieces(const HeatProblem& problem) {
  std::vector<std::int32_t> pieces;
  for (const ConditionPieces& cp : problem.convection()) pieces.insert(pieces.end(), cp.pieces.begin(), cp.pieces.end());
  for (const ConditionPieces& cp : problem.radiation()) pieces.insert(pieces.end(), cp.pieces.begin(), cp.pieces.end());
  return pieces;
}

CsrMatrix freePattern(const CsrMatrix& graph, const DofMap& dofs) {
  CsrMatrix A;
  A.n = dofs.freeCount();
  buildPatternRows(
      A.n,
      [&](std::int32_t r, std::vector<std::int32_t>& cols) {
        const std::int32_t v = dofs.nodeOfRow(r);
        for (std::int64_t j = graph.rowPtr[static_cast<std::size_t>(v)], e = graph.rowPtr[static_cast<std::size_t>(v) + 1];
             j < e; ++j) {
          const std::int32_t c = dofs.row(graph.col[static_cast<std::size_t>(j)]);
          if (c >= 0) cols.push_back(c);
        }
      },
      A.rowPtr, A.col);
  A.val.assign(A.col.size(), 0.0);
  return A;
}

}  // namespace

SystemLayout buildLayout(const HeatProblem& problem) {
  malloc_trim(0);  // the reader's freed buffers back to the system before the peak of the set-up
  const Mesh& mesh = problem.mesh();
  CsrMatrix graph = nodeGraph(mesh, couplingPieces(problem));
  const std::vector<std::int32_t> order = hilbertOrder(mesh.xyz);
  DofMap dofs(mesh, order, problem.fixedNodes());
  CellColouring colouring = colourCells(mesh.cells, inversePermutation(order));
  CsrMatrix matrix = freePattern(graph, dofs);
  return SystemLayout{std::move(dofs), std::move(colouring), std::move(matrix)};
}

}  // namespace thermal
