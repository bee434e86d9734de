#include "fem/ElementGeometry.h"

#include <algorithm>
#include <cmath>

#include "fem/ElementGeometryMaps.h"
#include "mesh/Mesh.h"

namespace thermal {

void gatherNodes(const Mesh& mesh, const ElementList& list, std::size_t e, ElementNodes& nodes) {
  const std::int32_t* n = list.nodesOf(e);
  nodes.count = list.nodeCount(e);
  for (int a = 0; a < nodes.count; ++a) {
    const double* p = mesh.point(static_cast<std::size_t>(n[a]));
    nodes.x[a][0] = p[0];
    nodes.x[a][1] = p[1];
    nodes.x[a][2] = p[2];
  }
}

void mapPoint(const ElementNodes& nodes, int dim, const ShapeAt& s, PointGeometry& g) {
  double t[3][3];
  geometry::tangents<0>(nodes, dim, s, t);
  geometry::fillPosition<0>(nodes, s, g);
  geometry::fillMeasure(dim, t, g);
}

bool mapWithInverse(const ElementNodes& nodes, int dim, const ShapeAt& s, PointGeometry& g, double P[3][3]) {
  return geometry::mapWithInverse<0>(nodes, dim, s, g, P);
}

void mapWithGradients(const ElementNodes& nodes, int dim, const ShapeAt& s, PointGeometry& g) {
  geometry::mapWithGradients<0>(nodes, dim, s, g);
}

double elementSize(const ElementNodes& nodes) {
  double size = 0.0;
  for (int k = 0; k < 3; ++k) {
    double lo = nodes.x[0][k], hi = nodes.x[0][k];
    for (int a = 1; a < nodes.count; ++a) {
      lo = std::min(lo, nodes.x[a][k]);
      hi = std::max(hi, nodes.x[a][k]);
    }
    size = std::max(size, hi - lo);
  }
  return size;
}

}  // namespace thermal
