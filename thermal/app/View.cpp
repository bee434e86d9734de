#include "app/View.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <tuple>

#include "ElementKind.h"

#ifdef THERMAL_HAVE_VIEWER
#include "FieldView.h"
#endif

namespace thermal {

namespace {

using RefPoint = std::array<double, 3>;

// The local node of kind at reference position p, or -1 when it has none
// there (a first-order kind has no mid-side nodes).
int localNodeAt(const ElementKind& kind, const RefPoint& p) {
  for (int j = 0; j < kind.meshNpe; ++j) {
    const double* q = kind.meshNodePos[j];
    if (std::abs(q[0] - p[0]) < 1e-12 && std::abs(q[1] - p[1]) < 1e-12 && std::abs(q[2] - p[2]) < 1e-12) return j;
  }
  return -1;
}

// The reference position of the mean of the given local nodes.
template <std::size_t N>
RefPoint meanOf(const ElementKind& kind, const std::array<int, N>& local) {
  RefPoint p{0, 0, 0};
  for (int j : local)
    for (int a = 0; a < 3; ++a) p[a] += kind.meshNodePos[j][a] / N;
  return p;
}

int midNode(const ElementKind& kind, int a, int b) { return localNodeAt(kind, meanOf(kind, std::array<int, 2>{a, b})); }

// Appends triangle (a, b, c) of local nodes of an element with nodes
// `nodes`, split at its mid-side nodes into four where the kind has them
// (each in the orientation of a, b, c).
void addTriangle(const ElementKind& kind, const std::int32_t* nodes, int a, int b, int c, std::vector<int>& out) {
  const int ab = midNode(kind, a, b), bc = midNode(kind, b, c), ca = midNode(kind, c, a);
  std::vector<std::array<int, 3>> pieces{{a, b, c}};
  if (ab >= 0 && bc >= 0 && ca >= 0) pieces = {{a, ab, ca}, {ab, b, bc}, {ca, bc, c}, {ab, bc, ca}};
  for (const auto& t : pieces)
    for (int j : t) out.push_back(nodes[j]);
}

// Appends a quadrangle with corners 0 to 3 as triangles: two, or with mid-side
// and centre nodes four quarters of two each.
void addQuadrangle(const ElementKind& kind, const std::int32_t* nodes, std::vector<int>& out) {
  const int centre = localNodeAt(kind, meanOf(kind, std::array<int, 4>{0, 1, 2, 3}));
  const int mids[4] = {midNode(kind, 0, 1), midNode(kind, 1, 2), midNode(kind, 2, 3), midNode(kind, 3, 0)};
  if (centre < 0 || *std::min_element(mids, mids + 4) < 0) {
    for (int j : {0, 1, 2, 0, 2, 3}) out.push_back(nodes[j]);
    return;
  }
  for (int i = 0; i < 4; ++i) {
    const int corner = i, next = mids[i], previous = mids[(i + 3) % 4];
    for (int j : {corner, next, centre, corner, centre, previous}) out.push_back(nodes[j]);
  }
}

// A face of a tetrahedron: its corners' sorted node numbers, the cell and
// the cell's corner opposite it.
struct TetFace {
  std::array<std::int32_t, 3> key;
  std::size_t cell;
  int opposite;
};

// The faces of the tetrahedra that belong to one cell only, each as
// triangles facing away from its cell.
void addBoundaryFaces(const Mesh& mesh, std::vector<int>& out) {
  std::vector<TetFace> faces;
  for (std::size_t e = 0; e < mesh.cells.size(); ++e) {
    const ElementKind* kind = findElementKind(mesh.cells.code[e]);
    if (!kind || kind->domain != RefDomain::Tetrahedron) continue;
    const std::int32_t* nodes = mesh.cells.nodesOf(e);
    for (int opposite = 0; opposite < 4; ++opposite) {
      TetFace f{{}, e, opposite};
      for (int j = 0, k = 0; j < 4; ++j)
        if (j != opposite) f.key[k++] = nodes[j];
      std::sort(f.key.begin(), f.key.end());
      faces.push_back(f);
    }
  }
  std::sort(faces.begin(), faces.end(),
            [](const TetFace& a, const TetFace& b) { return std::tie(a.key, a.cell) < std::tie(b.key, b.cell); });
  for (std::size_t i = 0; i < faces.size(); ++i) {
    const bool shared = (i > 0 && faces[i - 1].key == faces[i].key) ||
                        (i + 1 < faces.size() && faces[i + 1].key == faces[i].key);
    if (shared) continue;
    const std::size_t e = faces[i].cell;
    const int o = faces[i].opposite;
    const std::int32_t* nodes = mesh.cells.nodesOf(e);
    int corner[3];
    for (int j = 0, k = 0; j < 4; ++j)
      if (j != o) corner[k++] = j;
    // Outward: the normal (b - a) x (c - a) points away from the opposite corner.
    const double* a = mesh.point(nodes[corner[0]]);
    const double* b = mesh.point(nodes[corner[1]]);
    const double* c = mesh.point(nodes[corner[2]]);
    const double* d = mesh.point(nodes[o]);
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    if (n[0] * (d[0] - a[0]) + n[1] * (d[1] - a[1]) + n[2] * (d[2] - a[2]) > 0.0) std::swap(corner[1], corner[2]);
    addTriangle(*findElementKind(mesh.cells.code[e]), nodes, corner[0], corner[1], corner[2], out);
  }
}

}  // namespace

ViewSurface viewSurface(const Mesh& mesh) {
  ViewSurface s;
  if (mesh.dim == 3) {
    addBoundaryFaces(mesh, s.triangles);
    return s;
  }
  for (std::size_t e = 0; e < mesh.cells.size(); ++e) {
    const ElementKind* kind = findElementKind(mesh.cells.code[e]);
    if (!kind) continue;
    const std::int32_t* nodes = mesh.cells.nodesOf(e);
    switch (kind->domain) {
      case RefDomain::Triangle: addTriangle(*kind, nodes, 0, 1, 2, s.triangles); break;
      case RefDomain::Quadrilateral: addQuadrangle(*kind, nodes, s.triangles); break;
      case RefDomain::Line: {
        const int mid = midNode(*kind, 0, 1);
        const std::vector<int> ends = mid < 0 ? std::vector<int>{0, 1} : std::vector<int>{0, mid, mid, 1};
        for (int j : ends) s.segments.push_back(nodes[j]);
        break;
      }
      default: break;
    }
  }
  return s;
}

#ifdef THERMAL_HAVE_VIEWER

bool viewerAvailable() { return true; }

void showInViewer(const Mesh& mesh, const std::vector<double>& T) {
  ViewSurface drawn = viewSurface(mesh);
  viewer::FieldSurface surface;
  surface.xyz = mesh.xyz.data();
  surface.value = T.data();
  surface.triangles = std::move(drawn.triangles);
  surface.segments = std::move(drawn.segments);
  surface.solid = mesh.dim == 3;
  const auto [lo, hi] = std::minmax_element(T.begin(), T.end());
  if (lo != T.end()) {
    surface.lo = *lo;
    surface.hi = *hi;
  }
  surface.name = "temperature";
  viewer::showField(surface, "thermal: " + mesh.file);
}

#else

bool viewerAvailable() { return false; }

void showInViewer(const Mesh&, const std::vector<double>&) { std::exit(1); }

#endif

}  // namespace thermal
