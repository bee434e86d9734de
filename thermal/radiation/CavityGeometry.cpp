/*
 * Cuts boundary pieces of a mesh into the flat facets of a radiation cavity and gathers the other
 * boundary facets as blockers. The path is shareOfCavity: count the cells at each corner facet,
 * check each decided piece against that count, cut it, turn its facets away from the cell, then
 * append the blockers. A share therefore lists face facets first and blockers last, with
 * facetBegin.back() as the border, and joinCavity relies on that layout when it merges shares.
 * buildCavity takes the same path with a single share that decides everything, while appendShare
 * and readShare carry a share as bytes.
 */
#include "radiation/CavityGeometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "ElementKind.h"
#include "core/Error.h"
#include "mesh/Mesh.h"
#include "radiation/ShareBytes.h"

namespace thermal {

namespace {

// The corner nodes of a facet, sorted, padded with -1: the same key for
// the facet from either cell and for the piece lying on it.
using FacetKey = std::array<std::int32_t, 4>;

// Mixes the four entries in order, so two keys of the same facet hash alike only because sortedKey
// has put their nodes in one order. The cast to unsigned keeps the -1 padding from sign-extending
// over the upper half of a 64-bit hash.
struct FacetKeyHash {
  std::size_t operator()(const FacetKey& k) const {
    std::size_t h = 1469598103934665603ull;
    for (std::int32_t v : k) h = (h ^ static_cast<std::uint32_t>(v)) * 1099511628211ull;
    return h;
  }
};

// Corner facets of the cell kinds, by the Gmsh codes of each family
// (first and second order share the corners); -1 ends a facet of fewer
// than four corners.
struct CellFacets {
  // A zero fills the unused places and matches no element, because cellFacetsOf skips it.
  int codes[3];
  int count;
  // Local corner numbers of each facet, with the -1 entries last, since the loops stop at the
  // first negative one. Four-corner facets run around their perimeter, which appendBlockingFacets
  // needs to split them along a diagonal.
  int corner[6][4];
};

const CellFacets kCellFacets[] = {
    {{2, 9, 0}, 3, {{0, 1, -1, -1}, {1, 2, -1, -1}, {2, 0, -1, -1}}},                      // triangle
    {{3, 10, 16}, 4, {{0, 1, -1, -1}, {1, 2, -1, -1}, {2, 3, -1, -1}, {3, 0, -1, -1}}},     // quadrangle
    {{4, 11, 0}, 4, {{0, 2, 1, -1}, {0, 1, 3, -1}, {0, 3, 2, -1}, {3, 1, 2, -1}}},          // tetrahedron
    {{5, 12, 17}, 6, {{0, 3, 2, 1}, {0, 1, 5, 4}, {0, 4, 7, 3}, {1, 2, 6, 5}, {2, 3, 7, 6}, {4, 5, 6, 7}}},  // hexahedron
    {{6, 13, 18}, 5, {{0, 2, 1, -1}, {3, 4, 5, -1}, {0, 1, 4, 3}, {0, 3, 5, 2}, {1, 2, 5, 4}}},  // prism
    {{7, 14, 19}, 5, {{0, 3, 2, 1}, {0, 1, 4, -1}, {1, 2, 4, -1}, {2, 3, 4, -1}, {3, 0, 4, -1}}},  // pyramid
};

// Null for a code outside the table. facetUses turns that into an InputError for the whole mesh,
// so the functions that run after it use the result without a check.
const CellFacets* cellFacetsOf(int code) {
  for (const CellFacets& f : kCellFacets)
    for (int c : f.codes)
      if (c != 0 && c == code) return &f;
  return nullptr;
}

// Sorts only the first n entries, which leaves the padding at the end: nodes 9, 4, 7 give {4, 7,
// 9, -1}. n must not exceed 4.
FacetKey sortedKey(const std::int32_t* nodes, int n) {
  FacetKey k{-1, -1, -1, -1};
  for (int a = 0; a < n; ++a) k[static_cast<std::size_t>(a)] = nodes[a];
  std::sort(k.begin(), k.begin() + n);
  return k;
}

// Zero marks a shape that cannot be a cavity face; shareOfCavity tests for it.
int cornerCount(const ElementKind& kind) {
  switch (kind.domain) {
    case RefDomain::Line: return 2;
    case RefDomain::Triangle: return 3;
    case RefDomain::Quadrilateral: return 4;
    default: return 0;
  }
}

// Where a boundary facet lies: how many cells have it and the first one.
struct FacetUse {
  // One means the facet lies on the boundary, more than one that it lies inside the mesh.
  int cells = 0;
  std::size_t cell = 0;
};

std::string pieceName(const Mesh& mesh, std::size_t p) {
  return "element " + std::to_string(mesh.pieces.tag[p]) + " (group " + std::to_string(mesh.pieces.group[p]) + ")";
}

// The point of element e at reference coordinates ref.
void mapToSpace(const Mesh& mesh, const ElementList& list, std::size_t e, const ElementKind& kind, const double ref[3],
                double x[3]) {
  // The point is the sum of the element's nodes weighted by their shape functions. All meshNpe
  // nodes enter, not just the corners, so lattice points of a curved second-order face land on the
  // curve.
  double N[MAX_S];
  kind.meshShape(ref[0], ref[1], ref[2], N);
  const std::int32_t* nodes = list.nodesOf(e);
  x[0] = x[1] = x[2] = 0.0;
  for (int a = 0; a < kind.meshNpe; ++a) {
    const double* p = mesh.point(static_cast<std::size_t>(nodes[a]));
    x[0] += N[a] * p[0];
    x[1] += N[a] * p[1];
    x[2] += N[a] * p[2];
  }
}

// Appends the flat facets of piece p, on the lattice of its order, in the
// orientation of its reference map; returns the number appended.
int appendFaceFacets(const Mesh& mesh, std::size_t p, const ElementKind& kind, std::int32_t face, FlatFacets& out) {
  // Pieces per edge of the reference shape; an order below 1 is treated as 1.
  const int m = kind.order < 1 ? 1 : kind.order;
  int added = 0;
  // Appends one facet of n vertices. n must equal out.vertices, because vertex() finds a facet by
  // a fixed stride in xyz, and the single face entry keeps size() in step with the coordinates.
  auto put = [&](const double (*ref)[3], int n) {
    for (int v = 0; v < n; ++v) {
      double x[3];
      mapToSpace(mesh, mesh.pieces, p, kind, ref[v], x);
      out.xyz.insert(out.xyz.end(), x, x + 3);
    }
    out.face.push_back(face);
    ++added;
  };
  switch (kind.domain) {
    case RefDomain::Line:
      // The reference line runs from -1 to 1, so m = 2 gives the segments [-1, 0] and [0, 1].
      for (int k = 0; k < m; ++k) {
        const double ref[2][3] = {{-1.0 + 2.0 * k / m, 0.0, 0.0}, {-1.0 + 2.0 * (k + 1) / m, 0.0, 0.0}};
        put(ref, 2);
      }
      break;
    case RefDomain::Triangle:
      // Gives m * m triangles. For m = 2 the upright ones start at (0, 0), (0, 0.5) and (0.5, 0),
      // and one inverted triangle fills the middle, four in all.
      for (int i = 0; i < m; ++i)
        for (int j = 0; i + j < m; ++j) {
          const double h = 1.0 / m;
          const double up[3][3] = {{i * h, j * h, 0.0}, {(i + 1) * h, j * h, 0.0}, {i * h, (j + 1) * h, 0.0}};
          put(up, 3);
          // Lattice squares on the slanted edge have room for the upright triangle only; an
          // inverted one there would reach outside the reference triangle.
          if (i + j + 1 < m) {
            const double down[3][3] = {
                {(i + 1) * h, j * h, 0.0}, {(i + 1) * h, (j + 1) * h, 0.0}, {i * h, (j + 1) * h, 0.0}};
            put(down, 3);
          }
        }
      break;
    case RefDomain::Quadrilateral:
      // Each lattice square gives four triangles around its centre, so m = 2 makes 16. Going
      // through the centre favours neither diagonal when the four corners do not lie in one plane.
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) {
          const double h = 2.0 / m;
          const double x0 = -1.0 + i * h, y0 = -1.0 + j * h;
          const double c[3] = {x0 + 0.5 * h, y0 + 0.5 * h, 0.0};
          const double corner[4][3] = {{x0, y0, 0.0}, {x0 + h, y0, 0.0}, {x0 + h, y0 + h, 0.0}, {x0, y0 + h, 0.0}};
          for (int k = 0; k < 4; ++k) {
            const double tri[3][3] = {{c[0], c[1], 0.0},
                                      {corner[k][0], corner[k][1], 0.0},
                                      {corner[(k + 1) % 4][0], corner[(k + 1) % 4][1], 0.0}};
            put(tri, 3);
          }
        }
      break;
    default:
      break;
  }
  return added;
}

// Area vector of a facet: the normal with the facet's area as its length
// (2-D: the segment a -> b turned clockwise).
void areaVector(const FlatFacets& f, std::size_t k, double n[3]) {
  const double* a = f.vertex(k, 0);
  const double* b = f.vertex(k, 1);
  if (f.vertices == 2) {
    // A segment from (0, 0) to (2, 0) gives (0, -2): its length is 2 and it points to the right of
    // the direction of travel.
    n[0] = b[1] - a[1];
    n[1] = -(b[0] - a[0]);
    n[2] = 0.0;
    return;
  }
  const double* c = f.vertex(k, 2);
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  n[0] = 0.5 * (u[1] * v[2] - u[2] * v[1]);
  n[1] = 0.5 * (u[2] * v[0] - u[0] * v[2]);
  n[2] = 0.5 * (u[0] * v[1] - u[1] * v[0]);
}

// Reverses a facet's orientation: a triangle's second and third vertex, a
// segment's two ends.
void reverseFacet(FlatFacets& f, std::size_t k) {
  // Both cases swap two neighbouring vertices of three coordinates each: a starts at vertex 1 of a
  // triangle or at vertex 0 of a segment.
  double* v = f.xyz.data() + k * static_cast<std::size_t>(f.vertices) * 3;
  double* a = f.vertices == 3 ? v + 3 : v;
  std::swap_ranges(a, a + 3, a + 3);
}

void cornerCentroid(const Mesh& mesh, const std::int32_t* nodes, int n, double c[3]) {
  c[0] = c[1] = c[2] = 0.0;
  for (int a = 0; a < n; ++a) {
    const double* p = mesh.point(static_cast<std::size_t>(nodes[a]));
    for (int d = 0; d < 3; ++d) c[d] += p[d] / n;
  }
}

// The normal of piece p's corners (in their order) dotted with the step
// from the centre of cell's corners to the centre of the piece's: positive
// when the corners' order faces away from the cell.
double cornerNormalDot(const Mesh& mesh, std::size_t p, int corners, std::size_t cell) {
  const std::int32_t* nodes = mesh.pieces.nodesOf(p);
  const double* a = mesh.point(static_cast<std::size_t>(nodes[0]));
  const double* b = mesh.point(static_cast<std::size_t>(nodes[1]));
  double n[3];
  if (corners == 2) {
    n[0] = b[1] - a[1], n[1] = -(b[0] - a[0]), n[2] = 0.0;
  } else {
    // Diagonals of a quadrangle, two edges of a triangle.
    const double* c = mesh.point(static_cast<std::size_t>(nodes[2]));
    // With d = a the product (c - a) x (d - b) equals (b - a) x (c - a), so a triangle gets the
    // same direction as in areaVector. The vector is not scaled, since the caller uses only the
    // sign of the result.
    const double* d = corners == 4 ? mesh.point(static_cast<std::size_t>(nodes[3])) : a;
    const double u[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double v[3] = {d[0] - b[0], d[1] - b[1], d[2] - b[2]};
    n[0] = u[1] * v[2] - u[2] * v[1];
    n[1] = u[2] * v[0] - u[0] * v[2];
    n[2] = u[0] * v[1] - u[1] * v[0];
  }
  const CellFacets* cf = cellFacetsOf(mesh.cells.code[cell]);
  // The highest corner number in the facet table plus one is the number of corners, 8 for a
  // hexahedron and 5 for a pyramid. Gmsh numbers the corners before the higher-order nodes, so the
  // centroid below takes just the first cellCorners nodes.
  int cellCorners = 0;
  for (int f = 0; f < cf->count; ++f)
    for (int k = 0; k < 4; ++k) cellCorners = std::max(cellCorners, cf->corner[f][k] + 1);
  double faceCentre[3], cellCentre[3];
  cornerCentroid(mesh, nodes, corners, faceCentre);
  cornerCentroid(mesh, mesh.cells.nodesOf(cell), cellCorners, cellCentre);
  double dot = 0.0;
  for (int d = 0; d < 3; ++d) dot += n[d] * (faceCentre[d] - cellCentre[d]);
  return dot;
}

void checkMeshShape(const Mesh& mesh, double planeZ) {
  if (mesh.dim != 2 && mesh.dim != 3)
    throw InputError(mesh.file, 0, "radiation between surfaces needs a 2-D or 3-D mesh, this one is " +
                                       std::to_string(mesh.dim) + "-D");
  // The comparison is exact, without a tolerance, so planeZ has to be the very value stored in the
  // nodes.
  if (mesh.dim == 2)
    for (std::size_t i = 0; i < mesh.nodeCount(); ++i)
      if (mesh.point(i)[2] != planeZ)
        throw InputError(mesh.file, 0, "radiation between surfaces in 2-D needs the mesh in a plane z = const; node " +
                                           std::to_string(mesh.nodeTag[i]) + " leaves it");
}

// Every corner facet of the cells with the number of cells that have it.
std::unordered_map<FacetKey, FacetUse, FacetKeyHash> facetUses(const Mesh& mesh) {
  std::unordered_map<FacetKey, FacetUse, FacetKeyHash> uses;
  uses.reserve(mesh.cells.size() * 4);
  for (std::size_t c = 0; c < mesh.cells.size(); ++c) {
    const CellFacets* cf = cellFacetsOf(mesh.cells.code[c]);
    if (!cf)
      throw InputError(mesh.file, 0, "radiation between surfaces does not know the facets of element " +
                                         std::to_string(mesh.cells.tag[c]) + " (type " +
                                         std::to_string(mesh.cells.code[c]) + ")");
    const std::int32_t* nodes = mesh.cells.nodesOf(c);
    for (int f = 0; f < cf->count; ++f) {
      std::int32_t corners[4];
      int n = 0;
      // Translates the facet's local corner numbers to mesh nodes and stops at the padding; n ends
      // as the number of corners.
      for (; n < 4 && cf->corner[f][n] >= 0; ++n) corners[n] = nodes[cf->corner[f][n]];
      FacetUse& use = uses[sortedKey(corners, n)];
      // The count is raised for every cell, but the cell index is stored only the first time. For
      // a boundary facet that is its one cell, which the orientation test needs.
      if (use.cells++ == 0) use.cell = c;
    }
  }
  return uses;
}

// The blocking facets this process decides: boundary facets of the cells
// that are no cavity face.
void appendBlockingFacets(const Mesh& mesh, const std::unordered_map<FacetKey, FacetUse, FacetKeyHash>& uses,
                          const std::unordered_set<FacetKey, FacetKeyHash>& cavityKeys, const FacetDecider& decides,
                          CavityShare& out) {
  for (std::size_t c = 0; c < mesh.cells.size(); ++c) {
    const CellFacets* cf = cellFacetsOf(mesh.cells.code[c]);
    const std::int32_t* nodes = mesh.cells.nodesOf(c);
    for (int f = 0; f < cf->count; ++f) {
      std::int32_t corners[4];
      int n = 0;
      for (; n < 4 && cf->corner[f][n] >= 0; ++n) corners[n] = nodes[cf->corner[f][n]];
      const FacetKey key = sortedKey(corners, n);
      // Keeps facets with exactly one cell, so no blocker is met twice in this loop. uses.at finds
      // each key because uses was built from these same cells, and cavityKeys must already hold
      // all faces this process took.
      if (uses.at(key).cells != 1 || cavityKeys.count(key) || !decides(corners, n)) continue;
      // Node tags are used instead of local indices because they are the same on every process,
      // which lets joinCavity put the blockers of different shares into one common order.
      FacetTags tags{-1, -1, -1, -1};
      for (int a = 0; a < n; ++a) tags[static_cast<std::size_t>(a)] = mesh.nodeTag[static_cast<std::size_t>(corners[a])];
      std::sort(tags.begin(), tags.begin() + n);
      // A negative corner is left out, so the same helper writes segments and triangles. It adds
      // one face entry and one tag entry per facet, which keeps blockingTags aligned with the
      // facets after facetBegin.back(). The orientation stays as the table gives it; FacetBvh
      // counts a hit from either side.
      auto put = [&](int a, int b, int c3) {
        for (int v : {a, b, c3}) {
          if (v < 0) continue;
          const double* p = mesh.point(static_cast<std::size_t>(corners[v]));
          out.facets.xyz.insert(out.facets.xyz.end(), p, p + 3);
        }
        out.facets.face.push_back(-1);
        out.blockingTags.push_back(tags);
      };
      // A quadrangle is split along the diagonal from corner 0 to corner 2, and both halves get
      // the same tags.
      if (n == 2) put(0, 1, -1);
      else if (n == 3) put(0, 1, 2);
      else put(0, 1, 2), put(0, 2, 3);
    }
  }
}

}  // namespace

double CavityGeometry::totalArea() const {
  double s = 0.0;
  for (double a : area) s += a;
  return s;
}

// Faces are numbered in the order they are taken, so taken[f] is the position in pieces of face f.
// The checks throw at the first bad piece.
CavityShare shareOfCavity(const Mesh& mesh, const std::vector<std::size_t>& pieces, const FacetDecider& decides,
                          double planeZ, std::vector<std::size_t>& taken) {
  checkMeshShape(mesh, planeZ);
  taken.clear();
  const auto uses = facetUses(mesh);
  CavityShare g;
  g.dim = mesh.dim;
  g.facets.vertices = mesh.dim == 3 ? 3 : 2;
  std::unordered_set<FacetKey, FacetKeyHash> cavityKeys;
  g.facetBegin.push_back(0);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::size_t p = pieces[i];
    const ElementKind* kind = findElementKind(mesh.pieces.code[p]);
    const int corners = kind ? cornerCount(*kind) : 0;
    // A face has one dimension less than the mesh: lines in 2-D, triangles or quadrangles in 3-D.
    const bool isFace = corners > 0 && kind->nDim == mesh.dim - 1;
    // Asked before the checks below, so a bad piece is reported only by a process that decides it.
    // A piece that is no face has no usable corner count and is offered with all its nodes.
    if (!decides(mesh.pieces.nodesOf(p), isFace ? corners : mesh.pieces.nodeCount(p))) continue;
    taken.push_back(i);
    if (!isFace)
      throw InputError(mesh.file, 0, pieceName(mesh, p) + " is no face of the " + std::to_string(mesh.dim) +
                                         "-D cells and cannot take part in radiation between surfaces");
    const FacetKey key = sortedKey(mesh.pieces.nodesOf(p), corners);
    const auto use = uses.find(key);
    if (use == uses.end())
      throw InputError(mesh.file, 0, pieceName(mesh, p) + " bounds no cell: a cavity face must lie on the boundary");
    if (use->second.cells > 1)
      throw InputError(mesh.file, 0, pieceName(mesh, p) +
                                         " has cells on both sides: a cavity face must lie on the boundary");
    if (!cavityKeys.insert(key).second)
      throw InputError(mesh.file, 0, pieceName(mesh, p) + " is listed twice in the cavity (in two of its groups)");

    // The number of the face about to be added. faceCount() is the size of area, so area must grow
    // only after the facets have been labelled.
    const std::int32_t face = g.faceCount();
    const std::size_t first = g.facets.size();
    appendFaceFacets(mesh, p, *kind, face, g.facets);
    // Summed over the flat facets rather than the curved face, so the area agrees with the
    // geometry the rays meet. Reversing the facets afterwards does not change it.
    double area = 0.0;
    for (std::size_t k = first; k < g.facets.size(); ++k) {
      double n[3];
      areaVector(g.facets, k, n);
      area += std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    }
    // The facets follow the orientation of the corners, which the straight
    // cell they bound decides robustly even where the face is curved.
    if (cornerNormalDot(mesh, p, corners, use->second.cell) < 0.0)
      for (std::size_t k = first; k < g.facets.size(); ++k) reverseFacet(g.facets, k);
    g.area.push_back(area);
    g.facetBegin.push_back(static_cast<std::int64_t>(g.facets.size()));
  }
  // Has to follow the loop: by now cavityKeys is complete, and the last facetBegin entry marks
  // where the blockers start.
  appendBlockingFacets(mesh, uses, cavityKeys, decides, g);
  return g;
}

CavityGeometry buildCavity(const Mesh& mesh, const std::vector<std::size_t>& pieces) {
  // The first node sets the plane that the others must match; a mesh without nodes takes 0.
  const double planeZ = mesh.nodeCount() > 0 ? mesh.point(0)[2] : 0.0;
  std::vector<std::size_t> taken;
  std::vector<CavityShare> shares{
      shareOfCavity(mesh, pieces, [](const std::int32_t*, int) { return true; }, planeZ, taken)};
  std::vector<FaceSource> faces;
  for (std::int32_t f = 0; f < shares[0].faceCount(); ++f) faces.push_back({0, f});
  return joinCavity(shares, faces);
}

// The order of faces sets the numbering of the joined cavity, whatever share each face comes from.
// FaceSource entries must name existing shares and faces, as they are used as indices unchecked.
CavityGeometry joinCavity(const std::vector<CavityShare>& shares, const std::vector<FaceSource>& faces) {
  CavityGeometry g;
  g.dim = shares.empty() ? 3 : shares[0].dim;
  g.facets.vertices = g.dim == 3 ? 3 : 2;
  // Doubles per facet: 9 for a triangle, 6 for a segment.
  const std::size_t width = static_cast<std::size_t>(g.facets.vertices) * 3;
  g.facetBegin.push_back(0);
  for (const FaceSource& f : faces) {
    const CavityShare& s = shares[f.share];
    const std::size_t face = static_cast<std::size_t>(f.face);
    const std::int64_t first = s.facetBegin[face], last = s.facetBegin[face + 1];
    g.facets.xyz.insert(g.facets.xyz.end(), s.facets.xyz.begin() + static_cast<std::ptrdiff_t>(first * static_cast<std::int64_t>(width)),
                        s.facets.xyz.begin() + static_cast<std::ptrdiff_t>(last * static_cast<std::int64_t>(width)));
    // Labels the facets with the new face number in place of the share's own. As in shareOfCavity,
    // this works only before area is extended.
    g.facets.face.insert(g.facets.face.end(), static_cast<std::size_t>(last - first), g.faceCount());
    g.area.push_back(s.area[face]);
    g.facetBegin.push_back(static_cast<std::int64_t>(g.facets.size()));
  }
  // The blocking facets by their corners' tags; a quadrangle's two
  // triangles keep their order.
  struct Blocking {
    // Both pointers lead into the shares, so sorting moves no coordinates; the shares must stay
    // unchanged until the copy below is done.
    const FacetTags* tags;
    const double* xyz;
  };
  std::vector<Blocking> blocking;
  for (const CavityShare& s : shares) {
    // The share's blockers begin after its last face facet, and blocker k has its coordinates at
    // facet first + k.
    const std::size_t first = static_cast<std::size_t>(s.facetBegin.back());
    for (std::size_t k = 0; k < s.blockingTags.size(); ++k)
      blocking.push_back({&s.blockingTags[k], s.facets.xyz.data() + (first + k) * width});
  }
  std::stable_sort(blocking.begin(), blocking.end(),
                   [](const Blocking& a, const Blocking& b) { return *a.tags < *b.tags; });
  for (const Blocking& b : blocking) {
    g.facets.xyz.insert(g.facets.xyz.end(), b.xyz, b.xyz + width);
    g.facets.face.push_back(-1);
  }
  return g;
}

void appendShare(const CavityShare& share, std::vector<char>& out) {
  // dim travels as a list of one entry. readShare must take the lists in exactly this order, as no
  // list is labelled with its meaning.
  appendList(std::vector<std::int32_t>{share.dim}, out);
  appendList(share.area, out);
  appendList(share.facetBegin, out);
  appendList(share.facets.xyz, out);
  appendList(share.facets.face, out);
  appendList(share.blockingTags, out);
}

CavityShare readShare(const char*& at, const char* end) {
  CavityShare s;
  const std::vector<std::int32_t> dim = readList<std::int32_t>(at, end);
  s.dim = dim.empty() ? 3 : dim[0];
  s.area = readList<double>(at, end);
  s.facetBegin = readList<std::int64_t>(at, end);
  // Not sent but derived from dim, and needed below to check the coordinate count.
  s.facets.vertices = s.dim == 3 ? 3 : 2;
  s.facets.xyz = readList<double>(at, end);
  s.facets.face = readList<std::int32_t>(at, end);
  s.blockingTags = readList<FacetTags>(at, end);
  const std::size_t width = static_cast<std::size_t>(s.facets.vertices) * 3;
  // Checks that the lists fit together before others index them. In 3-D, two faces with 4 facets
  // and one blocker need 2 areas, 3 facetBegin entries ending in 4, 5 face entries and 45
  // coordinates. The first test also ensures that facetBegin is not empty when back() is reached.
  if (s.facetBegin.size() != s.area.size() + 1 || s.facets.xyz.size() != s.facets.face.size() * width ||
      static_cast<std::size_t>(s.facetBegin.back()) + s.blockingTags.size() != s.facets.face.size())
    throw InputError("a cavity's share arrived inconsistent");
  return s;
}

}  // namespace thermal
