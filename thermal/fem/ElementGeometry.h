#pragma once
// The map of one element from its reference domain to physical space, at
// one reference point: position, Jacobian measure and physical gradients.
// Every element uses all three physical coordinates; cells and pieces of a
// lower dimension than 3 (a rod along any direction, a tilted plate, a
// boundary facet) work in their own tangent space.

#include <cstddef>

#include "fem/ReferenceElement.h"

namespace thermal {

struct ElementList;
struct Mesh;

// The physical coordinates of one element's nodes.
struct ElementNodes {
  int count = 0;
  double x[kMaxElementNodes][3];
};

// Gathers the node coordinates of element e of list.
void gatherNodes(const Mesh& mesh, const ElementList& list, std::size_t e, ElementNodes& nodes);

struct PointGeometry {
  double x[3];  // physical position
  // Measure of the map: |det J| for a full-dimensional map, the length
  // |dx/dxi| of a line, the area |dx/dxi x dx/deta| of a surface, 1 for a
  // point.
  double measure;
  // A vector whose direction flips where the map folds: (det J, 0, 0) for a
  // volume, the normal dx/dxi x dx/deta of a surface, the tangent dx/dxi
  // of a line; its length is the measure.
  double orientation[3];
  // dN/dx of every node (filled by mapWithGradients only): with J the
  // dim x 3 matrix of dx_k/dxi_d, grad N = J^T (J J^T)^-1 dN/dxi, the
  // ordinary inverse for a volume.
  double grad[3][kMaxElementNodes];
};

// Position, measure and orientation at the reference point s of an element
// of dimension dim.
void mapPoint(const ElementNodes& nodes, int dim, const ShapeAt& s, PointGeometry& g);

// The same and the physical gradients of the shape functions; where the
// map is singular (measure 0) the gradients are 0.
void mapWithGradients(const ElementNodes& nodes, int dim, const ShapeAt& s, PointGeometry& g);

// The same as mapPoint and P with d xi_d / d x = P[d] on the element's
// tangent space (the rows of (J J^T)^-1 J); false where the map is
// singular.
bool mapWithInverse(const ElementNodes& nodes, int dim, const ShapeAt& s, PointGeometry& g, double P[3][3]);

// Largest distance between two nodes along any axis: the element's size
// for relative tolerances.
double elementSize(const ElementNodes& nodes);

}  // namespace thermal
