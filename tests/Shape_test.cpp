/*
 * Checks element shape functions N and their derivatives dN, both through the entries of
 * ELEMENT_KINDS and through the Shape objects that ShapeFactory builds. evaluate gathers one
 * kind's values and derivatives at a point. The ShapeKinds tests loop over the table for general
 * properties and skip kinds that findClassicKind rejects, while the ShapeValues tests pin numbers
 * worked out by hand, down to the last bit where the order of operations matters.
 */
#include "Shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "test_util.h"

using namespace test_util;

// Static readers that let the factory test compare these fields with its table. The class stands
// outside the unnamed namespace, so code in other files can name it, for instance in a friend
// declaration.
class ShapeTestAccess {
public:
  static int Type(const Shape& s) { return s.Type; }
  static int Npe(const Shape& s) { return s.Npe; }
  static int nDim(const Shape& s) { return s.nDim; }
};

namespace {

// The arrays have room for MAX_S nodes and start uninitialised. Read only the first Npe entries,
// and only the first nDim rows of dN, which is indexed by direction first and node second.
struct Evaluation {
  double N[MAX_S];
  double dN[3][MAX_S];
};

Evaluation evaluate(const ElementKind& kind, const Point3& p) {
  Evaluation e;
  kind.shape(p[0], p[1], p[2], e.N);
  kind.dshape(p[0], p[1], p[2], e.dN);
  return e;
}

}  // namespace

TEST(ShapeFactory, BuildsTheClassOfEachCode) {
  const struct {
    int code, Npe, nDim;
  } table[] = {{1, 2, 1}, {2, 3, 2}, {3, 4, 2}, {4, 4, 3}, {8, 3, 1},
               {9, 6, 2}, {10, 8, 2}, {11, 10, 3}, {15, 1, 0}};
  for (const auto& row : table) {
    SCOPED_TRACE("code " + std::to_string(row.code));
    // NewShape returns a raw pointer that the caller owns; unique_ptr deletes it on every path,
    // including a failed ASSERT.
    std::unique_ptr<Shape> s(ShapeFactory::NewShape(row.code));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ShapeTestAccess::Type(*s), row.code);
    EXPECT_EQ(ShapeTestAccess::Npe(*s), row.Npe);
    EXPECT_EQ(ShapeTestAccess::nDim(*s), row.nDim);

    // The object evaluates the formulas of its own kind.
    const ElementKind& kind = *findElementKind(row.code);
    const Point3 p = interiorPoints(kind.domain).back();
    const Evaluation want = evaluate(kind, p);
    // shape fills N and dshape fills dN inside the object, so both must run before the comparison.
    // The values must match exactly, not just closely.
    s->shape(p[0], p[1], p[2]);
    s->dshape(p[0], p[1], p[2]);
    for (int i = 0; i < row.Npe; ++i) {
      EXPECT_EQ(s->N[i], want.N[i]) << "node " << i;
      for (int d = 0; d < row.nDim; ++d) EXPECT_EQ(s->dN[d][i], want.dN[d][i]);
    }
  }
}

// The kinds only the full solver reads have no classic evaluator.
TEST(ShapeFactory, UnsupportedCodeGivesNull) {
  for (int code : {-1, 0, 5, 6, 7, 12, 14, 16, 29}) {
    EXPECT_EQ(ShapeFactory::NewShape(code), nullptr) << "code " << code;
    EXPECT_EQ(findClassicKind(code), nullptr) << "code " << code;
  }
  // Only these codes are required to be absent from ELEMENT_KINDS as well. An entry there does not
  // imply a classic evaluator, hence the findClassicKind filter in the loops below.
  for (int code : {-1, 0, 29}) EXPECT_EQ(findElementKind(code), nullptr) << "code " << code;
}

TEST(ShapeKinds, PartitionOfUnityAndZeroDerivativeSums) {
  for (int k = 0; k < N_ELEMENT_KINDS; ++k) {
    const ElementKind& kind = ELEMENT_KINDS[k];
    if (!findClassicKind(kind.code)) continue;  // no classic evaluator
    SCOPED_TRACE(kindLabel(kind));
    for (const Point3& p : interiorPoints(kind.domain)) {
      const Evaluation e = evaluate(kind, p);
      double sum = 0.0;
      for (int i = 0; i < kind.Npe; ++i) sum += e.N[i];
      // Values that sum to 1 at every point reproduce a constant field; the derivatives of that
      // sum must then cancel in each direction.
      EXPECT_NEAR(sum, 1.0, 1e-14);
      for (int d = 0; d < kind.nDim; ++d) {
        double dsum = 0.0;
        for (int i = 0; i < kind.Npe; ++i) dsum += e.dN[d][i];
        EXPECT_NEAR(dsum, 0.0, 1e-14) << "direction " << d;
      }
    }
  }
}

TEST(ShapeKinds, NodalInterpolationAtReferenceNodes) {
  for (int k = 0; k < N_ELEMENT_KINDS; ++k) {
    const ElementKind& kind = ELEMENT_KINDS[k];
    if (!findClassicKind(kind.code)) continue;  // no classic evaluator
    SCOPED_TRACE(kindLabel(kind));
    for (int j = 0; j < kind.Npe; ++j) {
      // Node j's position must yield 1 for function j and 0 for the rest, which also ties the
      // order of nodePos to the order of the functions.
      const double* x = kind.nodePos[j];
      double N[MAX_S];
      kind.shape(x[0], x[1], x[2], N);
      for (int i = 0; i < kind.Npe; ++i)
        EXPECT_NEAR(N[i], i == j ? 1.0 : 0.0, 1e-15) << "N" << i << " at node " << j;
    }
  }
}

// Central differences are exact for these polynomials up to round-off.
TEST(ShapeKinds, DerivativesMatchDifferencesOfValues) {
  // Along one axis the functions are at most quadratic, and ((x + h)^2 - (x - h)^2) / 2h is
  // exactly 2x. Round-off near 1e-16 divided by h is about 1e-11, well under the 1e-9 tolerance; a
  // much smaller h would amplify it.
  const double h = 1e-5;
  for (int k = 0; k < N_ELEMENT_KINDS; ++k) {
    const ElementKind& kind = ELEMENT_KINDS[k];
    if (!findClassicKind(kind.code)) continue;  // no classic evaluator
    SCOPED_TRACE(kindLabel(kind));
    for (const Point3& p : interiorPoints(kind.domain)) {
      const Evaluation e = evaluate(kind, p);
      for (int d = 0; d < kind.nDim; ++d) {
        Point3 lo = p, hi = p;
        lo[d] -= h;
        hi[d] += h;
        double Nlo[MAX_S], Nhi[MAX_S];
        kind.shape(lo[0], lo[1], lo[2], Nlo);
        kind.shape(hi[0], hi[1], hi[2], Nhi);
        for (int i = 0; i < kind.Npe; ++i)
          EXPECT_NEAR(e.dN[d][i], (Nhi[i] - Nlo[i]) / (2 * h), 1e-9)
              << "dN" << i << "/dx" << d;
      }
    }
  }
}

TEST(ShapeKinds, IgnoreCoordinatesBeyondTheirDimension) {
  for (int k = 0; k < N_ELEMENT_KINDS; ++k) {
    const ElementKind& kind = ELEMENT_KINDS[k];
    if (!findClassicKind(kind.code)) continue;  // no classic evaluator
    SCOPED_TRACE(kindLabel(kind));
    Point3 p = interiorPoints(kind.domain)[0];
    const Evaluation base = evaluate(kind, p);
    // Sets unused coordinates to 7.5, 4.5 and 1.5 for d = 0, 1, 2, all outside the reference
    // domain, so any dependence on them would show up in the exact comparison.
    for (int d = kind.nDim; d < 3; ++d) p[d] = 7.5 - 3 * d;
    const Evaluation moved = evaluate(kind, p);
    for (int i = 0; i < kind.Npe; ++i) {
      EXPECT_EQ(moved.N[i], base.N[i]) << "node " << i;
      for (int d = 0; d < kind.nDim; ++d) EXPECT_EQ(moved.dN[d][i], base.dN[d][i]);
    }
  }
}

TEST(ShapeValues, WorkedPoints) {
  const struct {
    int code;
    Point3 p;
    std::vector<double> N;
  } table[] = {
      {2, {0.2, 0.3, 0}, {0.2, 0.3, 0.5}},
      {4, {0.25, 0.25, 0.25}, {0.25, 0.25, 0.25, 0.25}},
      {11, {0.25, 0.25, 0.25},
       {-0.125, -0.125, -0.125, -0.125, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25}},
      {10, {0, 0, 0}, {-0.25, -0.25, -0.25, -0.25, 0.5, 0.5, 0.5, 0.5}},
      {8, {0.5, 0, 0}, {-0.125, 0.375, 0.75}},
      {15, {3, 4, 5}, {1}},
  };
  // The rows follow from the formulas: on the quadratic line at 0.5, xi(xi - 1)/2 = -0.125, xi(xi
  // + 1)/2 = 0.375 and 1 - xi^2 = 0.75. The point element gives 1 even at (3, 4, 5).
  for (const auto& row : table) {
    const ElementKind& kind = *findElementKind(row.code);
    SCOPED_TRACE(kindLabel(kind));
    const Evaluation e = evaluate(kind, row.p);
    for (size_t i = 0; i < row.N.size(); ++i) EXPECT_DOUBLE_EQ(e.N[i], row.N[i]) << i;
  }
}

TEST(ShapeValues, SerendipityDerivativesAtCentre) {
  const Evaluation e = evaluate(*findElementKind(10), {0, 0, 0});
  // At the centre the corner functions are flat, and each mid-side function rises only towards its
  // own side: node 5 towards xi = 1, node 7 towards xi = -1.
  const double dxi[8] = {0, 0, 0, 0, 0, 0.5, 0, -0.5};
  const double det[8] = {0, 0, 0, 0, -0.5, 0, 0.5, 0};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(e.dN[0][i], dxi[i]) << "dN" << i << "/dxi";
    EXPECT_EQ(e.dN[1][i], det[i]) << "dN" << i << "/deta";
  }
}

// The second-order tetrahedron follows gmsh's edge order: node 8 sits on
// edge 2-3, node 9 on edge 1-3.
TEST(ShapeValues, QuadraticTetEdgeNodesInGmshOrder) {
  const ElementKind& kind = *findElementKind(11);
  const Evaluation e = evaluate(kind, {0.1, 0.2, 0.3});
  // Three different coordinates make a swap of nodes 8 and 9 visible: 4 * 0.2 * 0.3 = 0.24 against
  // 4 * 0.1 * 0.3 = 0.12.
  EXPECT_DOUBLE_EQ(e.N[8], 4 * 0.2 * 0.3);
  EXPECT_DOUBLE_EQ(e.N[9], 4 * 0.1 * 0.3);
  EXPECT_EQ(e.dN[0][8], 0.0);
  EXPECT_DOUBLE_EQ(e.dN[1][8], 1.2);
  EXPECT_DOUBLE_EQ(e.dN[2][8], 0.8);
  EXPECT_DOUBLE_EQ(e.dN[0][9], 1.2);
  EXPECT_EQ(e.dN[1][9], 0.0);
  EXPECT_DOUBLE_EQ(e.dN[2][9], 0.4);
}

// Written order matters in the last bit: L = (1 - xi) - eta, not
// 1 - (xi + eta); the serendipity corner is ((1 - xi)(eta - 1))(xi + eta + 1)/4.
TEST(ShapeValues, FormulasEvaluatedInWrittenOrder) {
  double N[MAX_S];
  findElementKind(2)->shape(0.1, 0.3, 0, N);
  // EXPECT_EQ is needed here: EXPECT_DOUBLE_EQ accepts a difference of up to 4 units in the last
  // place, so it would pass for either order.
  EXPECT_EQ(N[2], 0x1.3333333333334p-1);  // 1 - (xi + eta) gives ...333p-1
  findElementKind(9)->shape(0.1, 0.3, 0, N);
  EXPECT_EQ(N[5], 4 * 0.1 * 0x1.3333333333334p-1);
  findElementKind(10)->shape(0.1, 0.1, 0, N);
  EXPECT_EQ(N[0], -0x1.f1a9fbe76c8b4p-3);  // (1 - xi)((eta - 1)(...)) gives ...b5p-3
}
