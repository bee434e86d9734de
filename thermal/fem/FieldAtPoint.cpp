#include "fem/FieldAtPoint.h"

#include "fem/ElementGeometry.h"
#include "mesh/Mesh.h"

namespace thermal {

FieldPoint fieldAt(const Mesh& mesh, std::size_t cell, const ShapeAt& s, const std::vector<double>& T) {
  ElementNodes nodes;
  gatherNodes(mesh, mesh.cells, cell, nodes);
  PointGeometry g;
  mapWithGradients(nodes, findElementKind(mesh.cells.code[cell])->nDim, s, g);
  const std::int32_t* n = mesh.cells.nodesOf(cell);
  FieldPoint f{{g.x[0], g.x[1], g.x[2]}, 0.0, {0.0, 0.0, 0.0}};
  for (int a = 0; a < nodes.count; ++a) {
    const double Ta = T[static_cast<std::size_t>(n[a])];
    f.value += s.N[a] * Ta;
    for (int k = 0; k < 3; ++k) f.grad[k] += g.grad[k][a] * Ta;
  }
  return f;
}

}  // namespace thermal
