#pragma once
// The shape functions of one element kind tabulated at the points of one
// quadrature rule: built once per kind and rule, read by every element of
// that kind. All nodes of the element as a Gmsh file holds it are used (the
// nine-node quadrangle included).

#include <vector>

#include "ElementKind.h"
#include "QuadratureRule.h"

namespace thermal {

// Node capacity of an element (the 27-node hexahedron is the largest).
constexpr int kMaxElementNodes = MAX_MESH_NODES;

// N and dN/d(xi, eta, zeta) of every node at one reference point.
struct ShapeAt {
  double ref[3] = {0.0, 0.0, 0.0};  // reference coordinates of the point
  double N[kMaxElementNodes] = {};
  double dN[3][kMaxElementNodes] = {};
};

// Evaluates every shape function of kind at reference point (xi, eta, zeta).
ShapeAt evaluateShape(const ElementKind& kind, double xi, double et, double ze);

// The reference point at the centre of a kind's domain (the centroid).
ShapeAt centreShape(const ElementKind& kind);

// centreShape of every kind, indexed by its code.
std::vector<ShapeAt> centreShapesByCode();

class ReferenceElement {
public:
  // Kind with Gmsh code `code` and the rule with the fewest points exact for
  // polynomials of `degree` on its reference domain (quadrangles: per
  // direction; prisms and pyramids: see QuadratureRule.h). Throws std::invalid_argument for an unsupported code or
  // degree (the mesh reader admits only supported kinds).
  ReferenceElement(int code, int degree);

  const ElementKind& kind() const { return *kind_; }
  int code() const { return kind_->code; }
  int nodeCount() const { return kind_->meshNpe; }
  int dim() const { return kind_->nDim; }
  int degree() const { return degree_; }
  int pointCount() const { return static_cast<int>(points_.size()); }
  double weight(int q) const { return weights_[static_cast<std::size_t>(q)]; }
  const ShapeAt& at(int q) const { return points_[static_cast<std::size_t>(q)]; }

private:
  const ElementKind* kind_;
  int degree_;
  std::vector<double> weights_;
  std::vector<ShapeAt> points_;
};

// Lowest quadrature degree exact on affine elements of the given order for
// the terms of the heat equation: the stiffness grad N_i . grad N_j and the
// mass and boundary terms N_i N_j (which also covers the loads Q N_i).
int stiffnessDegree(const ElementKind& kind);
int massDegree(const ElementKind& kind);

}  // namespace thermal
