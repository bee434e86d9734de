#include "fem/FieldAtPoint.h"

#include <array>
#include <cstdint>

#include "fem/ElementGeometry.h"
#include "mesh/Mesh.h"

namespace thermal {

namespace {

// The dimension of every kind by its code (-1: no kind), so that a cell's
// costs no search of the kind table.
using DimTable = std::array<std::int8_t, ELEMENT_CODE_LIMIT>;

DimTable dimsByCode() {
  DimTable dims;
  dims.fill(-1);
  for (int k = 0; k < N_ELEMENT_KINDS; ++k)
    dims[static_cast<std::size_t>(ELEMENT_KINDS[k].code)] = static_cast<std::int8_t>(ELEMENT_KINDS[k].nDim);
  return dims;
}

}  // namespace

FieldPoint fieldAt(const Mesh& mesh, std::size_t cell, const ShapeAt& s, const std::vector<double>& T) {
  static const DimTable dims = dimsByCode();
  ElementNodes nodes;
  gatherNodes(mesh, mesh.cells, cell, nodes);
  const int dim = dims[static_cast<std::size_t>(mesh.cells.code[cell])];
  PointGeometry g;
  double P[3][3];
  const bool regular = mapWithInverse(nodes, dim, s, g, P);
  const std::int32_t* n = mesh.cells.nodesOf(cell);
  FieldPoint f{{g.x[0], g.x[1], g.x[2]}, 0.0, {0.0, 0.0, 0.0}};
  // grad T = sum_a (grad N_a) T_a, grad N_a as mapWithGradients makes it
  // (the same sums in the same order), without storing it per node
  for (int a = 0; a < nodes.count; ++a) {
    const double Ta = T[static_cast<std::size_t>(n[a])];
    f.value += s.N[a] * Ta;
    for (int k = 0; k < 3; ++k) {
      double v = 0.0;
      if (regular)
        for (int d = 0; d < dim; ++d) v += P[d][k] * s.dN[d][a];
      f.grad[k] += v * Ta;
    }
  }
  return f;
}

}  // namespace thermal
