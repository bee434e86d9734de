// The map of every element kind placed in space by an affine map: its
// measure (|det J|, length, area) and the physical gradients in the
// element's tangent space; and the measure of a curved second-order
// triangle.

#include <gtest/gtest.h>

#include <cmath>

#include "fem/ElementGeometry.h"
#include "mesh_builder.h"

namespace thermal {
namespace {

struct Placement {
  const char* name;
  int code;
  double a[3][3];  // x = b + sum_d xi_d a[d]
};

// Every kind, tilted out of the coordinate planes; the volumes once with a
// left-handed map (negative det J).
const Placement PLACEMENTS[] = {
    {"line", 1, {{0.3, -0.4, 1.2}}},
    {"second-order line", 8, {{0.0, 2.0, 0.0}}},
    {"triangle", 2, {{1.0, 0.5, 0.2}, {-0.3, 0.8, 0.6}}},
    {"second-order triangle", 9, {{1.0, 0.5, 0.2}, {-0.3, 0.8, 0.6}}},
    {"quadrangle", 3, {{0.5, 0.0, 0.5}, {0.0, 0.7, 0.1}}},
    {"nine-node quadrangle", 10, {{0.5, 0.0, 0.5}, {0.0, 0.7, 0.1}}},
    {"tetrahedron", 4, {{1.0, 0.2, 0.1}, {0.3, 0.9, -0.2}, {0.1, 0.4, 1.3}}},
    {"second-order tetrahedron", 11, {{0.1, 0.4, 1.3}, {0.3, 0.9, -0.2}, {1.0, 0.2, 0.1}}},
    {"flat triangle in z = 0", 2, {{2.0, 0.0, 0.0}, {0.5, 1.5, 0.0}}},
    {"rod along y", 1, {{0.0, 3.0, 0.0}}},
};

double refVolume(RefDomain d) {
  switch (d) {
    case RefDomain::Line: return 2.0;
    case RefDomain::Quadrilateral: return 4.0;
    case RefDomain::Triangle: return 0.5;
    case RefDomain::Tetrahedron: return 1.0 / 6.0;
    default: return 1.0;
  }
}

// sqrt(det(A A^T)) and the projection of c onto the span of the rows of A,
// by Gram-Schmidt.
void expectedMap(const double a[3][3], int dim, const double c[3], double& measure, double proj[3]) {
  double e[3][3];
  measure = 1.0;
  for (int d = 0; d < dim; ++d) {
    double v[3] = {a[d][0], a[d][1], a[d][2]};
    for (int p = 0; p < d; ++p) {
      const double s = v[0] * e[p][0] + v[1] * e[p][1] + v[2] * e[p][2];
      for (int k = 0; k < 3; ++k) v[k] -= s * e[p][k];
    }
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    measure *= len;
    for (int k = 0; k < 3; ++k) e[d][k] = v[k] / len;
  }
  for (int k = 0; k < 3; ++k) proj[k] = 0.0;
  for (int d = 0; d < dim; ++d) {
    const double s = c[0] * e[d][0] + c[1] * e[d][1] + c[2] * e[d][2];
    for (int k = 0; k < 3; ++k) proj[k] += s * e[d][k];
  }
}

TEST(ElementGeometry, AffineMapOfEveryKind) {
  const double b[3] = {0.4, -1.1, 2.5};
  const double c[3] = {1.5, -2.0, 0.7};  // u = c . x
  for (const Placement& pl : PLACEMENTS) {
    SCOPED_TRACE(pl.name);
    const ElementKind& kind = *findElementKind(pl.code);
    ElementNodes nodes;
    nodes.count = kind.meshNpe;
    double u[kMaxElementNodes];
    for (int n = 0; n < kind.meshNpe; ++n) {
      for (int k = 0; k < 3; ++k) {
        nodes.x[n][k] = b[k];
        for (int d = 0; d < kind.nDim; ++d) nodes.x[n][k] += kind.meshNodePos[n][d] * pl.a[d][k];
      }
      u[n] = c[0] * nodes.x[n][0] + c[1] * nodes.x[n][1] + c[2] * nodes.x[n][2];
    }
    double measure, proj[3];
    expectedMap(pl.a, kind.nDim, c, measure, proj);

    const ReferenceElement ref(pl.code, massDegree(kind));
    double total = 0.0;
    for (int q = 0; q < ref.pointCount(); ++q) {
      PointGeometry g;
      mapWithGradients(nodes, kind.nDim, ref.at(q), g);
      EXPECT_NEAR(g.measure, measure, 1e-13 * measure);
      total += ref.weight(q) * g.measure;
      double grad[3] = {0, 0, 0};
      for (int n = 0; n < kind.meshNpe; ++n)
        for (int k = 0; k < 3; ++k) grad[k] += g.grad[k][n] * u[n];
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(grad[k], proj[k], 1e-12) << "component " << k;
      // the position is the affine image of the point
      for (int k = 0; k < 3; ++k) {
        double x = b[k];
        for (int d = 0; d < kind.nDim; ++d) x += ref.at(q).ref[d] * pl.a[d][k];
        EXPECT_NEAR(g.x[k], x, 1e-13);
      }
    }
    EXPECT_NEAR(total, measure * refVolume(kind.domain), 1e-13 * total);
  }
}

// Boundary measures as the flux integral sees them: a line in space by its
// length, a facet in space by its area.
TEST(ElementGeometry, BoundaryMeasureInSpace) {
  struct Case {
    const char* name;
    int code;
    std::vector<std::array<double, 3>> x;
    double expected;
  } cases[] = {
      {"line (0,0,0)-(1,2,2)", 1, {{0, 0, 0}, {1, 2, 2}}, 3.0},
      {"vertical edge", 1, {{1, 0, 0}, {1, 0.5, 0}}, 0.5},
      {"second-order line", 8, {{0, 0, 0}, {0, 0, 4}, {0, 0, 2}}, 4.0},
      {"triangle (0,0,0) (1,0,0) (0,1,1)", 2, {{0, 0, 0}, {1, 0, 0}, {0, 1, 1}}, std::sqrt(2.0) / 2},
      {"quadrangle in the plane x = 2", 3, {{2, 0, 0}, {2, 3, 0}, {2, 3, 2}, {2, 0, 2}}, 6.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReferenceElement ref(c.code, 2);
    ElementNodes nodes;
    nodes.count = static_cast<int>(c.x.size());
    for (int n = 0; n < nodes.count; ++n)
      for (int k = 0; k < 3; ++k) nodes.x[n][k] = c.x[n][k];
    double total = 0.0;
    for (int q = 0; q < ref.pointCount(); ++q) {
      PointGeometry g;
      mapPoint(nodes, ref.dim(), ref.at(q), g);
      total += ref.weight(q) * g.measure;
    }
    EXPECT_NEAR(total, c.expected, 1e-14 * c.expected);
  }
}

// A second-order triangle whose hypotenuse bulges by d: det J is quadratic,
// so the degree-4 rule gives the area 1/2 + 4 d / 3 exactly.
TEST(ElementGeometry, CurvedTriangleArea) {
  const double d = 0.1;
  const ElementKind& kind = *findElementKind(9);
  ElementNodes nodes;
  nodes.count = 6;
  for (int n = 0; n < 6; ++n)
    for (int k = 0; k < 3; ++k) nodes.x[n][k] = kind.meshNodePos[n][k];
  nodes.x[3][0] += d;  // node 3 is the midpoint of the hypotenuse
  nodes.x[3][1] += d;
  const ReferenceElement ref(9, 4);
  double area = 0.0;
  for (int q = 0; q < ref.pointCount(); ++q) {
    PointGeometry g;
    mapPoint(nodes, 2, ref.at(q), g);
    area += ref.weight(q) * g.measure;
  }
  EXPECT_NEAR(area, 0.5 + 4 * d / 3, 1e-14);
}

TEST(ElementGeometry, RuleDegrees) {
  // one point for linear stiffness, degree 4 for the quadratic mass
  EXPECT_EQ(ReferenceElement(2, stiffnessDegree(*findElementKind(2))).pointCount(), 1);
  EXPECT_EQ(ReferenceElement(9, massDegree(*findElementKind(9))).pointCount(), 6);
  EXPECT_EQ(ReferenceElement(10, stiffnessDegree(*findElementKind(10))).pointCount(), 9);
  EXPECT_EQ(ReferenceElement(3, stiffnessDegree(*findElementKind(3))).pointCount(), 4);
  EXPECT_EQ(ReferenceElement(11, massDegree(*findElementKind(11))).pointCount(), 14);
}

}  // namespace
}  // namespace thermal
