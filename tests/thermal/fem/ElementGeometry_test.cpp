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
    {"eight-node quadrangle", 16, {{0.5, 0.0, 0.5}, {0.0, 0.7, 0.1}}},
    {"hexahedron", 5, {{1.0, 0.2, 0.1}, {0.3, 0.9, -0.2}, {0.1, 0.4, 1.3}}},
    {"20-node hexahedron", 17, {{0.1, 0.4, 1.3}, {0.3, 0.9, -0.2}, {1.0, 0.2, 0.1}}},
    {"27-node hexahedron", 12, {{1.0, 0.2, 0.1}, {0.3, 0.9, -0.2}, {0.1, 0.4, 1.3}}},
    {"prism", 6, {{1.0, 0.2, 0.1}, {0.3, 0.9, -0.2}, {0.1, 0.4, 1.3}}},
    {"15-node prism", 18, {{0.1, 0.4, 1.3}, {0.3, 0.9, -0.2}, {1.0, 0.2, 0.1}}},
    {"18-node prism", 13, {{1.0, 0.2, 0.1}, {0.3, 0.9, -0.2}, {0.1, 0.4, 1.3}}},
    {"pyramid", 7, {{1.0, 0.2, 0.1}, {0.3, 0.9, -0.2}, {0.1, 0.4, 1.3}}},
    {"13-node pyramid", 19, {{0.1, 0.4, 1.3}, {0.3, 0.9, -0.2}, {1.0, 0.2, 0.1}}},
    {"14-node pyramid", 14, {{1.0, 0.2, 0.1}, {0.3, 0.9, -0.2}, {0.1, 0.4, 1.3}}},
};

double refVolume(RefDomain d) {
  switch (d) {
    case RefDomain::Line: return 2.0;
    case RefDomain::Quadrilateral: return 4.0;
    case RefDomain::Triangle: return 0.5;
    case RefDomain::Tetrahedron: return 1.0 / 6.0;
    case RefDomain::Hexahedron: return 8.0;
    case RefDomain::Pyramid: return 4.0 / 3.0;
    default: return 1.0;  // point, prism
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

// The rule of every kind integrates the products of its shape functions and
// of their gradients on an affine cell exactly: a richer rule gives the
// same stiffness and mass matrices.
TEST(ElementGeometry, RulesExactForTheKindsProducts) {
  for (int k = 0; k < N_ELEMENT_KINDS; ++k) {
    const ElementKind& kind = ELEMENT_KINDS[k];
    if (kind.nDim == 0) continue;
    SCOPED_TRACE(kind.label);
    const double a[3][3] = {{1.0, 0.2, 0.1}, {0.3, 0.9, -0.2}, {0.1, 0.4, 1.3}};
    ElementNodes nodes;
    nodes.count = kind.meshNpe;
    for (int n = 0; n < kind.meshNpe; ++n)
      for (int c = 0; c < 3; ++c) {
        nodes.x[n][c] = 0.0;
        for (int d = 0; d < kind.nDim; ++d) nodes.x[n][c] += kind.meshNodePos[n][d] * a[d][c];
      }
    const int npe = kind.meshNpe;
    auto matrices = [&](int stiffDegree, int massDeg, std::vector<double>& K, std::vector<double>& M) {
      K.assign(static_cast<std::size_t>(npe * npe), 0.0);
      M.assign(static_cast<std::size_t>(npe * npe), 0.0);
      const ReferenceElement ks(kind.code, stiffDegree), ms(kind.code, massDeg);
      for (int q = 0; q < ks.pointCount(); ++q) {
        PointGeometry g;
        mapWithGradients(nodes, kind.nDim, ks.at(q), g);
        for (int i = 0; i < npe; ++i)
          for (int j = 0; j < npe; ++j)
            for (int c = 0; c < 3; ++c) K[static_cast<std::size_t>(i * npe + j)] += ks.weight(q) * g.measure * g.grad[c][i] * g.grad[c][j];
      }
      for (int q = 0; q < ms.pointCount(); ++q) {
        PointGeometry g;
        mapPoint(nodes, kind.nDim, ms.at(q), g);
        for (int i = 0; i < npe; ++i)
          for (int j = 0; j < npe; ++j) M[static_cast<std::size_t>(i * npe + j)] += ms.weight(q) * g.measure * ms.at(q).N[i] * ms.at(q).N[j];
      }
    };
    // the richer rules: two degrees more where the family has them
    const auto richer = [&](int degree) {
      return findQuadratureOfDegree(degree + 2, kind.code) ? degree + 2 : degree + 1;
    };
    if (!findQuadratureOfDegree(richer(massDegree(kind)), kind.code)) continue;
    std::vector<double> K, M, Kr, Mr;
    matrices(stiffnessDegree(kind), massDegree(kind), K, M);
    matrices(richer(stiffnessDegree(kind)), richer(massDegree(kind)), Kr, Mr);
    for (std::size_t i = 0; i < K.size(); ++i) {
      EXPECT_NEAR(K[i], Kr[i], 1e-13) << "stiffness entry " << i;
      EXPECT_NEAR(M[i], Mr[i], 1e-14) << "mass entry " << i;
    }
  }
}

// The full-node functions of every kind: 1 at their own node and 0 at the
// others, summing to 1 with derivatives that sum to 0 and match central
// differences of the values.
TEST(ElementGeometry, EveryKindsFunctionsAreNodal) {
  for (int k = 0; k < N_ELEMENT_KINDS; ++k) {
    const ElementKind& kind = ELEMENT_KINDS[k];
    SCOPED_TRACE(kind.label);
    for (int j = 0; j < kind.meshNpe; ++j) {
      const double* x = kind.meshNodePos[j];
      const ShapeAt s = evaluateShape(kind, x[0], x[1], x[2]);
      for (int i = 0; i < kind.meshNpe; ++i) EXPECT_NEAR(s.N[i], i == j ? 1.0 : 0.0, 1e-12) << "N" << i << " at node " << j;
    }
    const ShapeAt c = centreShape(kind);
    const double h = 1e-5;
    double sum = 0.0;
    for (int i = 0; i < kind.meshNpe; ++i) sum += c.N[i];
    EXPECT_NEAR(sum, 1.0, 1e-13);
    for (int d = 0; d < kind.nDim; ++d) {
      double lo[3] = {c.ref[0], c.ref[1], c.ref[2]}, hi[3] = {c.ref[0], c.ref[1], c.ref[2]};
      lo[d] -= h;
      hi[d] += h;
      const ShapeAt a = evaluateShape(kind, lo[0], lo[1], lo[2]), b = evaluateShape(kind, hi[0], hi[1], hi[2]);
      double dsum = 0.0;
      for (int i = 0; i < kind.meshNpe; ++i) {
        dsum += c.dN[d][i];
        EXPECT_NEAR(c.dN[d][i], (b.N[i] - a.N[i]) / (2 * h), 1e-8) << "dN" << i << "/dxi" << d;
      }
      EXPECT_NEAR(dsum, 0.0, 1e-12);
    }
  }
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
