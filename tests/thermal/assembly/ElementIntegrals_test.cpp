// The element integrals of every kind placed in space: conduction rows sum
// to zero and give k |grad u|^2 V for a linear u, the capacity matrix and
// the loads sum to their coefficient times the element's measure.

#include <gtest/gtest.h>

#include <cmath>

#include "assembly/ElementIntegrals.h"
#include "model_builder.h"

namespace thermal {
namespace {

using namespace thermal_test;

struct Placed {
  int code;
  double a[3][3];  // x = b + sum_d xi_d a[d]
  double measure;  // of the placed element
  // Capacity diagonal of the first and the last node over the measure
  // (textbook values: they need the full degree 2 order).
  double mass0, massLast;
  // Second-order kinds: the conduction diagonal of a vertex over that of the
  // first-order element on the same vertices.
  double stiffnessRatio;
};

// Reference measures: line 2, quadrangle 4, triangle 1/2, tetrahedron 1/6,
// times sqrt(det(a a^T)); the 2-D maps are orthogonal.
const double TET_MEASURE = (1 * (1 * 2 - 0.3 * 0) - 0.2 * (0 * 2 - 0.3 * 0.1)) / 6;
const Placed PLACED[] = {
    {1, {{0.0, 0.6, 0.8}}, 2.0, 1.0 / 3, 1.0 / 3, 0},
    {8, {{0.0, 0.6, 0.8}}, 2.0, 4.0 / 30, 16.0 / 30, 7.0 / 3},
    {2, {{1, 0, 0}, {0, 0.6, 0.8}}, 0.5, 1.0 / 6, 1.0 / 6, 0},
    {9, {{1, 0, 0}, {0, 0.6, 0.8}}, 0.5, 1.0 / 30, 8.0 / 45, 1.0},
    {3, {{0.6, 0, 0.8}, {0, 2, 0}}, 8.0, 1.0 / 9, 1.0 / 9, 0},
    {10, {{0.6, 0, 0.8}, {0, 2, 0}}, 8.0, 16.0 / 900, 256.0 / 900, 14.0 / 15},
    {4, {{1, 0.2, 0}, {0, 1, 0.3}, {0.1, 0, 2}}, TET_MEASURE, 0.1, 0.1, 0},
    {11, {{1, 0.2, 0}, {0, 1, 0.3}, {0.1, 0, 2}}, TET_MEASURE, 1.0 / 70, 8.0 / 105, 0.6},
};

int linearCodeOf(int code) {
  switch (code) {
    case 8: return 1;
    case 9: return 2;
    case 10: return 3;
    default: return 4;
  }
}

ElementNodes place(const Placed& p) {
  const ElementKind& kind = *findElementKind(p.code);
  ElementNodes nodes;
  nodes.count = kind.meshNpe;
  const double b[3] = {0.3, 0.1, -0.2};
  for (int n = 0; n < kind.meshNpe; ++n)
    for (int k = 0; k < 3; ++k) {
      nodes.x[n][k] = b[k];
      for (int d = 0; d < kind.nDim; ++d) nodes.x[n][k] += kind.meshNodePos[n][d] * p.a[d][k];
    }
  return nodes;
}

TEST(ElementIntegrals, CellTermsOfEveryKind) {
  const ReferenceTables tables;
  Material mat;
  mat.conductivity = Expression(2.5);
  mat.density = Expression(3.0);
  mat.capacity = Expression(0.5);
  for (const Placed& p : PLACED) {
    SCOPED_TRACE(findElementKind(p.code)->label);
    const ElementNodes nodes = place(p);
    const int n = nodes.count;
    // u = g . x with g in the element's tangent space: the first tangent
    double g[3] = {p.a[0][0], p.a[0][1], p.a[0][2]};
    const double g2 = g[0] * g[0] + g[1] * g[1] + g[2] * g[2];
    double u[kMaxElementNodes];
    for (int a = 0; a < n; ++a) u[a] = g[0] * nodes.x[a][0] + g[1] * nodes.x[a][1] + g[2] * nodes.x[a][2];

    LocalMatrix K;
    cellMatrix(nodes, tables, p.code, mat, MatrixTerms{0.0, 0.0, 1.0, 0.0}, K);
    double energy = 0.0;
    for (int i = 0; i < n; ++i) {
      double row = 0.0;
      for (int j = 0; j < n; ++j) {
        row += K.a[i][j];
        EXPECT_EQ(K.a[i][j], K.a[j][i]);
        energy += u[i] * K.a[i][j] * u[j];
      }
      EXPECT_NEAR(row, 0.0, 1e-12) << "row " << i;
    }
    EXPECT_NEAR(energy, 2.5 * g2 * p.measure, 1e-12 * energy);
    // bilinear rectangle 2 x 4: the corner diagonal k (hy / 3 hx + hx / 3 hy)
    // needs the 2 x 2 rule
    if (p.code == 3) {
      EXPECT_NEAR(K.a[0][0], 2.5 * 5.0 / 6, 1e-13);
    }

    LocalMatrix M;
    cellMatrix(nodes, tables, p.code, mat, MatrixTerms{1.0, 0.0, 0.0, 0.0}, M);
    double total = 0.0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) total += M.a[i][j];
    EXPECT_NEAR(total, 1.5 * p.measure, 1e-13);

    EXPECT_NEAR(M.a[0][0], 1.5 * p.mass0 * p.measure, 1e-14);
    EXPECT_NEAR(M.a[n - 1][n - 1], 1.5 * p.massLast * p.measure, 1e-14);

    if (p.stiffnessRatio > 0) {
      // the first-order element on the same vertices, its node at node 0
      Placed linear = p;
      linear.code = linearCodeOf(p.code);
      const ElementNodes corners = place(linear);
      const ElementKind& kind1 = *findElementKind(linear.code);
      int same = -1;
      for (int a = 0; a < kind1.meshNpe; ++a)
        if (corners.x[a][0] == nodes.x[0][0] && corners.x[a][1] == nodes.x[0][1] && corners.x[a][2] == nodes.x[0][2])
          same = a;
      ASSERT_GE(same, 0);
      LocalMatrix K1;
      cellMatrix(corners, tables, linear.code, mat, MatrixTerms{0.0, 0.0, 1.0, 0.0}, K1);
      EXPECT_NEAR(K.a[0][0], p.stiffnessRatio * K1.a[same][same], 1e-13);
    }
    LocalVector F;
    const Source s = source(1, expr("x + 2*y - z"));
    cellSourceLoad(nodes, tables.full(p.code), {&s}, 0.0, F);
    double load = 0.0, centreQ = 0.0;
    for (int i = 0; i < n; ++i) load += F.f[i];
    // int Q over the element: Q linear, so Q at the centroid times the measure
    const ShapeAt c = centreShape(*findElementKind(p.code));
    for (int a = 0; a < n; ++a) centreQ += c.N[a] * (nodes.x[a][0] + 2 * nodes.x[a][1] - nodes.x[a][2]);
    EXPECT_NEAR(load, centreQ * p.measure, 1e-13);
  }
}

// Boundary terms over the true measure of the piece: q and h T_amb times the
// length or area, h N_i N_j summing to h times it.
TEST(ElementIntegrals, BoundaryTermsOfEveryKind) {
  const ReferenceTables tables;
  const BoundaryCondition flux = condition(1, Expression(4.0));
  const BoundaryCondition conv = condition(1, Expression(2.0), Expression(7.0));
  for (const Placed& p : PLACED) {
    if (findElementKind(p.code)->nDim == 3) continue;
    SCOPED_TRACE(findElementKind(p.code)->label);
    const ElementNodes nodes = place(p);
    const ReferenceElement& ref = tables.boundary(p.code);
    LocalVector F;
    fluxLoad(nodes, ref, flux, 0.0, F);
    double sum = 0.0;
    for (int i = 0; i < F.n; ++i) sum += F.f[i];
    EXPECT_NEAR(sum, 4.0 * p.measure, 1e-13);
    convectionLoad(nodes, ref, conv, 0.0, F);
    sum = 0.0;
    for (int i = 0; i < F.n; ++i) sum += F.f[i];
    EXPECT_NEAR(sum, 14.0 * p.measure, 1e-12);
    LocalMatrix H;
    convectionMatrix(nodes, ref, conv, 0.5, 0.0, H);
    sum = 0.0;
    for (int i = 0; i < H.n; ++i)
      for (int j = 0; j < H.n; ++j) sum += H.a[i][j];
    EXPECT_NEAR(sum, 1.0 * p.measure, 1e-13);
  }
  // a point piece (the end of a rod) carries its coefficient as is
  ElementNodes point;
  point.count = 1;
  point.x[0][0] = point.x[0][1] = point.x[0][2] = 1.0;
  LocalVector F;
  fluxLoad(point, tables.boundary(15), flux, 0.0, F);
  EXPECT_EQ(F.f[0], 4.0);
}

}  // namespace
}  // namespace thermal
