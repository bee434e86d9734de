#include "assembly/SystemLayout.h"

#include <malloc.h>

#include "assembly/HeatProblem.h"
#include "assembly/NodeGraph.h"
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

}  // namespace

SystemLayout buildLayout(const HeatProblem& problem) {
  malloc_trim(0);  // the reader's freed buffers back to the system before the peak of the set-up
  const Mesh& mesh = problem.mesh();
  const std::vector<std::int32_t> order = hilbertOrder(mesh.xyz);
  DofMap dofs(mesh, order, problem.fixedNodes(), problem.masters());
  // a tied node counts as its master, so that no two blocks of a colour
  // write one row through a slave and its master
  std::vector<std::int32_t> position = inversePermutation(order);
  for (std::size_t v = 0; v < problem.masters().size(); ++v)
    position[v] = position[static_cast<std::size_t>(problem.masters()[v])];
  std::vector<std::int32_t> cells = localityOrder(mesh.cells, position);
  AssemblyElements elements = assemblyElements(mesh, cells, couplingPieces(problem));
  CellColouring colouring = colourCells(std::move(cells), elements, position);
  std::vector<std::int32_t>().swap(position);
  CsrMatrix matrix = freeCouplings(std::move(elements), dofs);
  return SystemLayout{std::move(dofs), std::move(colouring), std::move(matrix)};
}

}  // namespace thermal
