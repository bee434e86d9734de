#include "fem/CellCheck.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/Error.h"
#include "fem/ElementGeometry.h"
#include "mesh/Mesh.h"

namespace thermal {

namespace {

// A measure below this fraction of size^dim counts as zero.
constexpr double kZeroMeasure = 1e-12;

enum class CellFault { None, Degenerate, Folded };

// The reference points where one kind's map is tested.
struct CheckPoints {
  const ElementKind* kind = nullptr;
  std::vector<ShapeAt> points;
};

// A first-order simplex has a constant Jacobian: its centre decides. Other
// kinds are tested at the points of their mass rule and at their nodes
// (where a bilinear quadrangle or a trilinear hexahedron that is not
// convex turns over; a pyramid at its apex by the limit along its axis).
CheckPoints checkPointsOf(int code) {
  CheckPoints c;
  c.kind = findElementKind(code);
  const bool simplex = c.kind->domain == RefDomain::Point || c.kind->domain == RefDomain::Line ||
                       c.kind->domain == RefDomain::Triangle || c.kind->domain == RefDomain::Tetrahedron;
  const bool affine = c.kind->order <= 1 && simplex;
  if (affine) {
    c.points.push_back(centreShape(*c.kind));
    return c;
  }
  const ReferenceElement rule(code, massDegree(*c.kind));
  for (int q = 0; q < rule.pointCount(); ++q) c.points.push_back(rule.at(q));
  for (int a = 0; a < c.kind->meshNpe; ++a) {
    const double* r = c.kind->meshNodePos[a];
    c.points.push_back(evaluateShape(*c.kind, r[0], r[1], r[2]));
  }
  return c;
}

CellFault faultOf(const ElementNodes& nodes, const CheckPoints& check) {
  const int dim = check.kind->nDim;
  const double size = elementSize(nodes);
  double zero = kZeroMeasure;
  for (int d = 0; d < dim; ++d) zero *= size;
  PointGeometry first{}, g{};
  for (std::size_t q = 0; q < check.points.size(); ++q) {
    PointGeometry& at = q == 0 ? first : g;
    mapPoint(nodes, dim, check.points[q], at);
    if (!(at.measure > zero)) return CellFault::Degenerate;
    const double agree = at.orientation[0] * first.orientation[0] + at.orientation[1] * first.orientation[1] +
                         at.orientation[2] * first.orientation[2];
    if (!(agree > 0.0)) return CellFault::Folded;
  }
  return CellFault::None;
}

std::string faultMessage(const Mesh& mesh, std::size_t cell, CellFault fault) {
  const ElementKind& kind = *findElementKind(mesh.cells.code[cell]);
  std::string text = "element " + std::to_string(mesh.cells.tag[cell]) + " (" + kind.label + ") ";
  if (fault == CellFault::Folded)
    text += "is folded: the Jacobian determinant of its map changes sign inside it";
  else
    text += "is degenerate: the Jacobian determinant of its map is zero";
  if (kind.order >= 2)
    text += "; add 'Mesh.HighOrderOptimize = 2;' to the .geo file and mesh again";
  else if (fault == CellFault::Folded && kind.nDim == 2)
    text += "; a quadrangle must be convex with its corners in order around it";
  else if (fault == CellFault::Folded)
    text += "; a hexahedron, prism or pyramid must be convex with its corners in gmsh's order";
  else
    text += "; check the geometry for coincident points and mesh again";
  return text;
}

}  // namespace

void checkCells(const Mesh& mesh) {
  std::vector<CheckPoints> byCode(256);
  for (std::uint8_t code : mesh.cells.code)
    if (!byCode[code].kind) byCode[code] = checkPointsOf(code);

  // The first bad cell in mesh order, whatever the thread count.
  const std::int64_t cells = static_cast<std::int64_t>(mesh.cells.size());
  std::int64_t firstBad = std::numeric_limits<std::int64_t>::max();
#pragma omp parallel for schedule(static) reduction(min : firstBad)
  for (std::int64_t e = 0; e < cells; ++e) {
    if (e > firstBad) continue;
    ElementNodes nodes;
    gatherNodes(mesh, mesh.cells, static_cast<std::size_t>(e), nodes);
    if (faultOf(nodes, byCode[mesh.cells.code[static_cast<std::size_t>(e)]]) != CellFault::None && e < firstBad)
      firstBad = e;
  }
  if (firstBad == std::numeric_limits<std::int64_t>::max()) return;

  const std::size_t bad = static_cast<std::size_t>(firstBad);
  ElementNodes nodes;
  gatherNodes(mesh, mesh.cells, bad, nodes);
  throw InputError(mesh.file, 0, faultMessage(mesh, bad, faultOf(nodes, byCode[mesh.cells.code[bad]])));
}

}  // namespace thermal
