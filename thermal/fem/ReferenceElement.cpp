#include "fem/ReferenceElement.h"

#include <stdexcept>
#include <string>

namespace thermal {

ShapeAt evaluateShape(const ElementKind& kind, double xi, double et, double ze) {
  ShapeAt s;
  s.ref[0] = xi;
  s.ref[1] = et;
  s.ref[2] = ze;
  kind.meshShape(xi, et, ze, s.N);
  kind.meshDshape(xi, et, ze, s.dN);
  return s;
}

ShapeAt centreShape(const ElementKind& kind) {
  switch (kind.domain) {
    case RefDomain::Triangle:
      return evaluateShape(kind, 1.0 / 3.0, 1.0 / 3.0, 0.0);
    case RefDomain::Tetrahedron:
      return evaluateShape(kind, 0.25, 0.25, 0.25);
    case RefDomain::Prism:
      return evaluateShape(kind, 1.0 / 3.0, 1.0 / 3.0, 0.0);
    case RefDomain::Pyramid:
      return evaluateShape(kind, 0.0, 0.0, 0.25);
    default:  // point, line [-1, 1], quadrangle [-1, 1]^2, hexahedron [-1, 1]^3
      return evaluateShape(kind, 0.0, 0.0, 0.0);
  }
}

std::vector<ShapeAt> centreShapesByCode() {
  std::vector<ShapeAt> centre(ELEMENT_CODE_LIMIT);
  for (int k = 0; k < N_ELEMENT_KINDS; ++k) centre[static_cast<std::size_t>(ELEMENT_KINDS[k].code)] = centreShape(ELEMENT_KINDS[k]);
  return centre;
}

ReferenceElement::ReferenceElement(int code, int degree) : kind_(findElementKind(code)), degree_(degree) {
  if (!kind_) throw std::invalid_argument("unsupported element type code " + std::to_string(code));
  const QuadratureTable* rule = findQuadratureOfDegree(degree, code);
  if (!rule)
    throw std::invalid_argument(std::string("no quadrature rule of degree ") + std::to_string(degree) + " for the " +
                                kind_->label);
  weights_.resize(static_cast<std::size_t>(rule->n));
  points_.resize(static_cast<std::size_t>(rule->n));
  for (int q = 0; q < rule->n; ++q) {
    const double xi = rule->nDim >= 1 ? rule->xi(q) : 0.0;
    const double et = rule->nDim >= 2 ? rule->et(q) : 0.0;
    const double ze = rule->nDim >= 3 ? rule->ze(q) : 0.0;
    weights_[static_cast<std::size_t>(q)] = rule->weight(q);
    points_[static_cast<std::size_t>(q)] = evaluateShape(*kind_, xi, et, ze);
  }
}

// On an affine simplex grad N has degree order - 1, so grad N_i . grad N_j
// has degree 2 (order - 1). On an affine quadrangle or hexahedron dN/dx has
// degree order in the other directions, so the product has degree 2 order
// per direction; the same holds along zeta of a prism. A pyramid's
// gradients are polynomials of the collapsed coordinates whose products
// the collapsed rule of degree 2 order integrates exactly.
int stiffnessDegree(const ElementKind& kind) {
  const bool tensor = kind.domain == RefDomain::Quadrilateral || kind.domain == RefDomain::Hexahedron ||
                      kind.domain == RefDomain::Prism || kind.domain == RefDomain::Pyramid;
  return tensor ? 2 * kind.order : 2 * (kind.order - 1);
}

int massDegree(const ElementKind& kind) { return 2 * kind.order; }

}  // namespace thermal
