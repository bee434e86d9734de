// View factors: closed forms of the textbook configurations (to the
// faceting and sampling error), the reciprocity and closure the
// correction guarantees, the same bits for every thread count, and the
// errors of bad cavities.

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <functional>
#include <string>

#include "cavity_util.h"
#include "core/Error.h"

namespace thermal {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Parallel coaxial a x b rectangles at distance c (Incropera, table 13.2).
double parallelRectangles(double a, double b, double c) {
  const double X = a / c, Y = b / c, x1 = 1.0 + X * X, y1 = 1.0 + Y * Y;
  return 2.0 / (kPi * X * Y) *
         (0.5 * std::log(x1 * y1 / (x1 + Y * Y)) + X * std::sqrt(y1) * std::atan(X / std::sqrt(y1)) +
          Y * std::sqrt(x1) * std::atan(Y / std::sqrt(x1)) - X * std::atan(X) - Y * std::atan(Y));
}

// Coaxial parallel discs of radii r1 (from) and r2 at distance L.
double coaxialDiscs(double r1, double r2, double L) {
  const double R1 = r1 / L, R2 = r2 / L, S = 1.0 + (1.0 + R2 * R2) / (R1 * R1);
  return 0.5 * (S - std::sqrt(S * S - 4.0 * (R2 / R1) * (R2 / R1)));
}

// From a w x l rectangle to an h x l one at right angles along their
// common edge of length l.
double perpendicularRectangles(double w, double h, double l) {
  const double W = w / l, H = h / l, W2 = W * W, H2 = H * H, D = std::sqrt(W2 + H2);
  const double a = (1.0 + W2) * (1.0 + H2) / (1.0 + W2 + H2);
  const double b = std::pow(W2 * (1.0 + W2 + H2) / ((1.0 + W2) * (W2 + H2)), W2);
  const double c = std::pow(H2 * (1.0 + H2 + W2) / ((1.0 + H2) * (H2 + W2)), H2);
  return (W * std::atan(1.0 / W) + H * std::atan(1.0 / H) - D * std::atan(1.0 / D) + 0.25 * std::log(a * b * c)) /
         (kPi * W);
}

// Two slabs of n x n hexahedra facing each other across the gap from z = 0
// to z = gap, their facing quadrangles in groups 1 (lower) and 2 (upper).
Mesh hexahedronSlabs(int n, double gap) {
  Mesh m;
  m.file = "slabs";
  m.dim = 3;
  const double z[4] = {-0.2, 0.0, gap, gap + 0.2};
  auto node = [n](int i, int j, int k) { return static_cast<std::int32_t>((k * (n + 1) + j) * (n + 1) + i); };
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) {
        m.xyz.insert(m.xyz.end(), {static_cast<double>(i) / n, static_cast<double>(j) / n, z[k]});
        m.nodeTag.push_back(static_cast<std::int64_t>(m.nodeTag.size()) + 1);
      }
  auto add = [](ElementList& list, int code, std::vector<std::int32_t> nodes, int group) {
    if (list.offset.empty()) list.offset.push_back(0);
    list.code.push_back(static_cast<std::uint8_t>(code));
    list.nodes.insert(list.nodes.end(), nodes.begin(), nodes.end());
    list.offset.push_back(static_cast<std::int64_t>(list.nodes.size()));
    list.group.push_back(group);
    list.tag.push_back(static_cast<std::int64_t>(list.code.size()));
  };
  for (int k : {0, 2})
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        add(m.cells, 5,
            {node(i, j, k), node(i + 1, j, k), node(i + 1, j + 1, k), node(i, j + 1, k), node(i, j, k + 1),
             node(i + 1, j, k + 1), node(i + 1, j + 1, k + 1), node(i, j + 1, k + 1)},
            10);
  for (int k : {1, 2})
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        add(m.pieces, 3, {node(i, j, k), node(i + 1, j, k), node(i + 1, j + 1, k), node(i, j + 1, k)}, k);
  m.groupNames[{2, 1}] = "lower";
  m.groupNames[{2, 2}] = "upper";
  m.groupNames[{3, 10}] = "slabs";
  return m;
}

struct Expected {
  int from, to;
  double F;
};

struct FactorCase {
  const char* name;
  std::function<Mesh()> mesh;
  std::vector<std::string> groups;
  bool open;
  std::vector<Expected> expected;
  double tolerance;  // faceting and sampling error
};

std::vector<FactorCase> factorCases() {
  const double squares = parallelRectangles(1.0, 1.0, 1.0), corner = perpendicularRectangles(1.0, 1.0, 1.0);
  return {
      {"parallel squares, triangles", [] { return readTestMesh("squares.msh"); }, {"lower", "upper"}, true,
       {{0, 1, squares}, {1, 0, squares}}, 2e-3},
      {"parallel squares, quadrangles", [] { return hexahedronSlabs(6, 1.0); }, {"lower", "upper"}, true,
       {{0, 1, squares}, {1, 0, squares}}, 2e-3},
      {"coaxial discs", [] { return readTestMesh("discs.msh"); }, {"lower", "upper"}, true,
       {{0, 1, coaxialDiscs(0.5, 0.5, 1.0)}}, 3e-3},
      {"perpendicular squares with a common edge", [] { return readTestMesh("corner.msh"); }, {"floor", "wall"}, true,
       {{0, 1, corner}, {1, 0, corner}}, 3e-3},
      {"concentric spheres", [] { return readTestMesh("spheres.msh"); }, {"inner", "outer"}, false,
       {{0, 1, 1.0}, {0, 0, 0.0}, {1, 0, 0.25}, {1, 1, 0.75}}, 1.5e-2},
      {"concentric spheres, second order", [] { return readTestMesh("spheres_o2.msh"); }, {"inner", "outer"}, false,
       {{0, 1, 1.0}, {1, 0, 0.25}, {1, 1, 0.75}}, 4e-3},
      {"concentric cylinders (2-D)", [] { return readTestMesh("circles.msh"); }, {"inner", "outer"}, false,
       {{0, 1, 1.0}, {0, 0, 0.0}, {1, 0, 0.5}, {1, 1, 0.5}}, 2e-3},
      {"unit cube", [] { return readTestMesh("box.msh"); }, {"xmin", "xmax", "ymin", "ymax", "zmin", "zmax"}, false,
       {{0, 1, squares}, {0, 2, corner}, {4, 5, squares}, {5, 3, corner}}, 3e-3},
  };
}

// Each case's closed forms (to the faceting and sampling error), and the
// laws the correction guarantees: S_ij == S_ji bit for bit, sum_j F_ij = 1
// (closed) or with the share of the surroundings (open) to round-off, no
// negative entry off the diagonal.
TEST(ViewFactors, MatchTheClosedFormsAndHoldReciprocityAndClosureToRoundOff) {
  for (const FactorCase& c : factorCases()) {
    SCOPED_TRACE(c.name);
    const Mesh mesh = c.mesh();
    std::vector<int> groupOfFace;
    const CavityGeometry cavity = buildCavity(mesh, piecesOf(mesh, c.groups, groupOfFace));
    ViewFactorOptions opt;
    opt.open = c.open;
    opt.raysPerFace = 4096;
    const ViewFactors vf = computeViewFactors(cavity, opt);
    const GroupExchange ge = groupExchange(vf, groupOfFace, static_cast<int>(c.groups.size()));
    for (const Expected& e : c.expected) {
      const double F = ge.factor(e.from, e.to);
      std::printf("[ view factor ] %s: F(%s -> %s) = %.6f, closed form %.6f, error %.2e\n", c.name,
                  c.groups[static_cast<std::size_t>(e.from)].c_str(), c.groups[static_cast<std::size_t>(e.to)].c_str(),
                  F, e.F, F - e.F);
      EXPECT_NEAR(F, e.F, c.tolerance) << c.groups[static_cast<std::size_t>(e.from)] << " -> "
                                       << c.groups[static_cast<std::size_t>(e.to)];
    }
    const CompressedRows& ex = vf.exchange;
    double worstRow = 0.0;
    for (std::int32_t i = 0; i < vf.faces; ++i) {
      double sum = vf.ambient[static_cast<std::size_t>(i)];
      for (std::int64_t k = ex.rowPtr[static_cast<std::size_t>(i)]; k < ex.rowPtr[static_cast<std::size_t>(i) + 1]; ++k) {
        const std::int32_t j = ex.col[static_cast<std::size_t>(k)];
        const double s = ex.val[static_cast<std::size_t>(k)];
        sum += s;
        const auto b = ex.col.begin() + ex.rowPtr[static_cast<std::size_t>(j)];
        const auto e = ex.col.begin() + ex.rowPtr[static_cast<std::size_t>(j) + 1];
        const auto at = std::lower_bound(b, e, i);
        ASSERT_TRUE(at != e && *at == i) << "S(" << i << ", " << j << ") has no transposed entry";
        ASSERT_EQ(ex.val[static_cast<std::size_t>(at - ex.col.begin())], s) << "S(" << i << ", " << j << ") != S(" << j << ", " << i << ")";
        if (j != i) {
          ASSERT_GE(s, 0.0);
        }
      }
      if (!c.open) {
        EXPECT_EQ(vf.ambient[static_cast<std::size_t>(i)], 0.0);
      }
      worstRow = std::max(worstRow, std::fabs(sum / vf.area[static_cast<std::size_t>(i)] - 1.0));
    }
    std::printf("[ view factor ] %s: %d faces, %d rays each, %.2f s; raw deficit %.2e, raw reciprocity gap %.2e, "
                "corrected rows within %.1e of 1\n",
                c.name, vf.faces, vf.raysPerFace, vf.seconds, vf.rawMaxDeficit, vf.rawMaxReciprocity, worstRow);
    EXPECT_LT(worstRow, 1e-14);
    // Rays cannot leak from a closed 3-D cavity; in 2-D the deficit is the
    // error of the partly blocked pairs.
    if (!c.open) {
      EXPECT_LT(vf.rawMaxDeficit, vf.raysPerFace > 0 ? 1e-12 : 1e-3);
    }
  }
}

TEST(ViewFactors, AreTheSameBitsForEveryThreadCount) {
  for (const char* file : {"spheres.msh", "circles.msh"}) {
    SCOPED_TRACE(file);
    const Mesh mesh = readTestMesh(file);
    std::vector<int> groupOfFace;
    const CavityGeometry cavity = buildCavity(mesh, piecesOf(mesh, {"inner", "outer"}, groupOfFace));
    ViewFactorOptions opt;
    opt.raysPerFace = 1024;
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    const ViewFactors one = computeViewFactors(cavity, opt);
    omp_set_num_threads(3);
    const ViewFactors three = computeViewFactors(cavity, opt);
    omp_set_num_threads(threads);
    const ViewFactors all = computeViewFactors(cavity, opt);
    EXPECT_EQ(one.exchange.col, three.exchange.col);
    EXPECT_EQ(one.exchange.val, three.exchange.val);
    EXPECT_EQ(one.exchange.val, all.exchange.val);
  }
}

TEST(ViewFactors, ACavityTooLargeForTheMemoryIsAnErrorNamingItsFacesAndTheBytes) {
  const Mesh mesh = readTestMesh("squares.msh");
  std::vector<int> groupOfFace;
  const CavityGeometry cavity = buildCavity(mesh, piecesOf(mesh, {"lower", "upper"}, groupOfFace));
  ViewFactorOptions opt;
  opt.memoryLimit = 1e4;
  try {
    computeViewFactors(cavity, opt);
    FAIL() << "no error";
  } catch (const InputError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("cavity of " + std::to_string(cavity.faceCount()) + " faces"), std::string::npos) << what;
    EXPECT_NE(what.find("GB"), std::string::npos) << what;
  }
}

// Two tetrahedra sharing the face (0, 1, 2); pieces: that face, a face of
// one tetrahedron only, and a triangle of no cell.
Mesh twoTetrahedra() {
  Mesh m;
  m.file = "pair.msh";
  m.dim = 3;
  m.xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1};
  m.nodeTag = {1, 2, 3, 4, 5};
  auto add = [](ElementList& list, int code, std::vector<std::int32_t> nodes, std::int64_t tag) {
    if (list.offset.empty()) list.offset.push_back(0);
    list.code.push_back(static_cast<std::uint8_t>(code));
    list.nodes.insert(list.nodes.end(), nodes.begin(), nodes.end());
    list.offset.push_back(static_cast<std::int64_t>(list.nodes.size()));
    list.group.push_back(1);
    list.tag.push_back(tag);
  };
  add(m.cells, 4, {0, 1, 2, 3}, 1);
  add(m.cells, 4, {0, 2, 1, 4}, 2);
  add(m.pieces, 2, {0, 1, 2}, 11);  // inside
  add(m.pieces, 2, {0, 1, 3}, 12);  // boundary
  add(m.pieces, 2, {1, 3, 4}, 13);  // on no cell
  return m;
}

TEST(BuildCavity, RefusesFacesInsideTheBodyOrOnNoCellOrListedTwiceNamingTheElement) {
  const Mesh m = twoTetrahedra();
  const struct {
    std::vector<std::size_t> pieces;
    const char* message;
  } cases[] = {
      {{0}, "pair.msh: element 11 (group 1) has cells on both sides"},
      {{2}, "pair.msh: element 13 (group 1) bounds no cell"},
      {{1, 1}, "pair.msh: element 12 (group 1) is listed twice"},
  };
  for (const auto& c : cases) {
    try {
      buildCavity(m, c.pieces);
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const InputError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

// Every face radiates away from its cell: the facets of the boundary face
// (0, 1, 3) of the first tetrahedron point to -y.
TEST(BuildCavity, OrientsEveryFaceAwayFromTheCellItBounds) {
  const Mesh m = twoTetrahedra();
  const CavityGeometry g = buildCavity(m, {1});
  ASSERT_EQ(g.facetBegin[1], 1);
  const double* a = g.facets.vertex(0, 0);
  const double* b = g.facets.vertex(0, 1);
  const double* c = g.facets.vertex(0, 2);
  const double ny = (b[2] - a[2]) * (c[0] - a[0]) - (b[0] - a[0]) * (c[2] - a[2]);
  EXPECT_LT(ny, 0.0);
  EXPECT_DOUBLE_EQ(g.area[0], 0.5);
  // The other boundary facets block: 4 + 4 facets of the two cells, less
  // the shared one twice and the cavity face.
  EXPECT_EQ(g.facets.size(), 1u + 5u);
}

}  // namespace
}  // namespace thermal
