// What the viewer window draws of meshes made by gmsh (viewSurface): the
// triangles of a 2-D mesh cover it once through every node, the boundary
// faces of a 3-D mesh close it facing out (the divergence theorem gives its
// volume back), the segments of a 1-D mesh cover it through every node.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <string>

#include "app/View.h"
#include "mesh/MshReader.h"
#include "thermal_test_util.h"

namespace {

using thermal::Mesh;
using thermal::ViewSurface;
using Vec = std::array<double, 3>;

Vec at(const Mesh& mesh, int node) {
  const double* p = mesh.point(node);
  return {p[0], p[1], p[2]};
}

Vec minus(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

Vec cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Twice the vector area of triangle t.
Vec doubleArea(const Mesh& mesh, const ViewSurface& s, std::size_t t) {
  const Vec a = at(mesh, s.triangles[t]);
  return cross(minus(at(mesh, s.triangles[t + 1]), a), minus(at(mesh, s.triangles[t + 2]), a));
}

std::set<int> cellNodes(const Mesh& mesh) {
  return std::set<int>(mesh.cells.nodes.begin(), mesh.cells.nodes.end());
}

// The volume of the straight-sided tetrahedra of the mesh.
double tetVolume(const Mesh& mesh) {
  double v = 0.0;
  for (std::size_t e = 0; e < mesh.cells.size(); ++e) {
    const std::int32_t* n = mesh.cells.nodesOf(e);
    const Vec a = at(mesh, n[0]);
    v += std::abs(dot(minus(at(mesh, n[1]), a), cross(minus(at(mesh, n[2]), a), minus(at(mesh, n[3]), a)))) / 6;
  }
  return v;
}

struct FlatCase {
  const char* name;
  const char* geo;
  const char* gmsh;
};

TEST(ViewSurface, FlatMeshesAreCoveredOnceThroughEveryNode) {
  const FlatCase cases[] = {
      {"triangles", "mesh/square.geo", "-2"},
      {"second-order triangles", "mesh/square.geo", "-2 -order 2"},
      {"quadrangles", "mesh/quad.geo", "-2"},
      {"nine-node quadrangles", "mesh/quad.geo", "-2 -order 2"},
      {"lines", "mesh/line.geo", "-1"},
      {"second-order lines", "mesh/line.geo", "-1 -order 2"},
  };
  for (const FlatCase& c : cases) {
    SCOPED_TRACE(c.name);
    test_util::TempDir dir;
    thermal_test::makeMesh(dir.path(), c.geo, c.gmsh, "m.msh");
    const Mesh mesh = thermal::readMesh((dir.path() / "m.msh").string());
    const ViewSurface s = thermal::viewSurface(mesh);
    double measure = 0.0;  // the unit square's area or the unit bar's length
    for (std::size_t t = 0; t < s.triangles.size(); t += 3) measure += std::abs(doubleArea(mesh, s, t)[2]) / 2;
    for (std::size_t k = 0; k < s.segments.size(); k += 2) {
      const Vec d = minus(at(mesh, s.segments[k + 1]), at(mesh, s.segments[k]));
      measure += std::sqrt(dot(d, d));
    }
    EXPECT_NEAR(measure, 1.0, 1e-12);
    std::set<int> used(s.triangles.begin(), s.triangles.end());
    used.insert(s.segments.begin(), s.segments.end());
    EXPECT_EQ(used, cellNodes(mesh));
  }
}

TEST(ViewSurface, TheFacesOfASolidCloseItFacingOut) {
  // The block 0.2 x 0.1 x 0.04 less the hole of radius 0.025: the faces of
  // first-order cells enclose the cells' volume; second-order faces, split
  // at their mid-side nodes on the hole, come near the exact one.
  const double exact = 0.2 * 0.1 * 0.04 - M_PI * 0.025 * 0.025 * 0.04;
  for (const int order : {1, 2}) {
    SCOPED_TRACE("order " + std::to_string(order));
    test_util::TempDir dir;
    thermal_test::makeMesh(dir.path(), "app/view_block.geo", "-3 -order " + std::to_string(order), "block.msh");
    const Mesh mesh = thermal::readMesh((dir.path() / "block.msh").string());
    const ViewSurface s = thermal::viewSurface(mesh);
    ASSERT_FALSE(s.triangles.empty());
    Vec closure{0, 0, 0};
    double area = 0.0, volume = 0.0;
    for (std::size_t t = 0; t < s.triangles.size(); t += 3) {
      const Vec n = doubleArea(mesh, s, t);
      for (int a = 0; a < 3; ++a) closure[a] += n[a] / 2;
      area += std::sqrt(dot(n, n)) / 2;
      volume += dot(at(mesh, s.triangles[t]), n) / 6;  // (1/3) x.n dA over the face
    }
    EXPECT_LE(std::sqrt(dot(closure, closure)), 1e-12 * area);
    if (order == 1)
      EXPECT_NEAR(volume, tetVolume(mesh), 1e-12 * exact);
    else
      EXPECT_NEAR(volume, exact, 1e-3 * exact);
  }
}

}  // namespace
