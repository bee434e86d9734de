#include "fem/CellCheck.h"

#include <algorithm>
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

// The nodes' coordinates of one cell, read in place.
struct CellPoints {
  int count = 0;
  const double* x[kMaxElementNodes];
};

CellPoints pointsOf(const Mesh& mesh, std::size_t cell) {
  CellPoints p;
  const std::int32_t* n = mesh.cells.nodesOf(cell);
  p.count = mesh.cells.nodeCount(cell);
  for (int a = 0; a < p.count; ++a) p.x[a] = mesh.xyz.data() + 3 * static_cast<std::size_t>(n[a]);
  return p;
}

// Cells ahead whose coordinates are fetched while a cell is tested: the
// mesh numbers nodes in no order near its cells', so every cell's
// coordinates are misses in the cache.
constexpr std::int64_t kAhead = 32;

// (a macro-free inline loop: a function holding only prefetches is taken
// by the compiler for one without effect, and its calls are dropped)
inline __attribute__((always_inline)) void prefetchPoints(const Mesh& mesh, std::size_t cell) {
  const std::int32_t* n = mesh.cells.nodesOf(cell);
  for (int a = 0, m = mesh.cells.nodeCount(cell); a < m; ++a) {
    const double* x = mesh.xyz.data() + 3 * static_cast<std::size_t>(n[a]);
    __builtin_prefetch(x);
    __builtin_prefetch(x + 2);  // a point may straddle two cache lines
  }
}

// Largest distance between two nodes along any axis (elementSize's).
double sizeOf(const CellPoints& p) {
  double size = 0.0;
  for (int k = 0; k < 3; ++k) {
    double lo = p.x[0][k], hi = p.x[0][k];
    for (int a = 1; a < p.count; ++a) {
      lo = std::min(lo, p.x[a][k]);
      hi = std::max(hi, p.x[a][k]);
    }
    size = std::max(size, hi - lo);
  }
  return size;
}

// The orientation of the map from its tangents t (the rows of J), and its
// measure.
template <int Dim>
double orientationOf(const double t[3][3], double o[3]) {
  o[0] = o[1] = o[2] = 0.0;
  switch (Dim) {
    case 0:
      o[0] = 1.0;
      break;
    case 1:
      o[0] = t[0][0];
      o[1] = t[0][1];
      o[2] = t[0][2];
      break;
    case 2:
      o[0] = t[0][1] * t[1][2] - t[0][2] * t[1][1];
      o[1] = t[0][2] * t[1][0] - t[0][0] * t[1][2];
      o[2] = t[0][0] * t[1][1] - t[0][1] * t[1][0];
      break;
    default: {
      const double n0 = t[1][1] * t[2][2] - t[1][2] * t[2][1];
      const double n1 = t[1][2] * t[2][0] - t[1][0] * t[2][2];
      const double n2 = t[1][0] * t[2][1] - t[1][1] * t[2][0];
      o[0] = t[0][0] * n0 + t[0][1] * n1 + t[0][2] * n2;  // det J
    }
  }
  return Dim == 3 ? std::fabs(o[0]) : std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
}

template <int Dim>
CellFault faultOfPoint(std::size_t q, const double t[3][3], double zero, double first[3]) {
  double o[3];
  double* at = q == 0 ? first : o;
  if (!(orientationOf<Dim>(t, at) > zero)) return CellFault::Degenerate;
  const double agree = at[0] * first[0] + at[1] * first[1] + at[2] * first[2];
  if (!(agree > 0.0)) return CellFault::Folded;
  return CellFault::None;
}

double zeroMeasure(const CellPoints& p, int dim) {
  const double size = sizeOf(p);
  double zero = kZeroMeasure;
  for (int d = 0; d < dim; ++d) zero *= size;
  return zero;
}

// The orientation and measure at every check point with the arithmetic of
// mapPoint (the same sums in the same order) but nothing else of it: the
// check runs over every cell before the solve. Count: the node count fixed
// at compile time (the loops unrolled), or 0 for any count.
template <int Count, int Dim>
CellFault faultAt(const CellPoints& p, const CheckPoints& check) {
  const int n = Count > 0 ? Count : p.count;
  double x[kMaxElementNodes][3];
  for (int a = 0; a < n; ++a)
    for (int k = 0; k < 3; ++k) x[a][k] = p.x[a][k];
  const double zero = zeroMeasure(p, Dim);
  double first[3];
  for (std::size_t q = 0; q < check.points.size(); ++q) {
    const ShapeAt& s = check.points[q];
    double t[3][3];
    for (int d = 0; d < Dim; ++d) {
      double t0 = 0.0, t1 = 0.0, t2 = 0.0;
      for (int a = 0; a < n; ++a) {
        const double w = s.dN[d][a];
        t0 += w * x[a][0];
        t1 += w * x[a][1];
        t2 += w * x[a][2];
      }
      t[d][0] = t0;
      t[d][1] = t1;
      t[d][2] = t2;
    }
    const CellFault fault = faultOfPoint<Dim>(q, t, zero, first);
    if (fault != CellFault::None) return fault;
  }
  return CellFault::None;
}

// The first-order kinds with their node count fixed, the others with any.
CellFault faultOf(const CellPoints& p, const CheckPoints& check) {
  switch (check.kind->nDim * 100 + p.count) {
    case 203: return faultAt<3, 2>(p, check);
    case 204: return faultAt<4, 2>(p, check);
    case 304: return faultAt<4, 3>(p, check);
    case 305: return faultAt<5, 3>(p, check);
    case 306: return faultAt<6, 3>(p, check);
    case 308: return faultAt<8, 3>(p, check);
    default: break;
  }
  switch (check.kind->nDim) {
    case 0: return faultAt<0, 0>(p, check);
    case 1: return faultAt<0, 1>(p, check);
    case 2: return faultAt<0, 2>(p, check);
    default: return faultAt<0, 3>(p, check);
  }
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
    const std::size_t c = static_cast<std::size_t>(e);
    if (e + kAhead < cells) prefetchPoints(mesh, c + kAhead);
    if (faultOf(pointsOf(mesh, c), byCode[mesh.cells.code[c]]) != CellFault::None && e < firstBad)
      firstBad = e;
  }
  if (firstBad == std::numeric_limits<std::int64_t>::max()) return;

  const std::size_t bad = static_cast<std::size_t>(firstBad);
  throw InputError(mesh.file, 0, faultMessage(mesh, bad, faultOf(pointsOf(mesh, bad), byCode[mesh.cells.code[bad]])));
}

}  // namespace thermal
