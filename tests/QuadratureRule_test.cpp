/*
 * Checks the quadrature rules from two sides: the arrays a QuadratureRule object exposes and the
 * table findQuadratureTable returns. RULES lists accepted combinations, and two tests loop over
 * it: one compares the object with the table, the other compares integrate, a weighted sum over
 * the points, with the closed form in exactMonomial. The remaining tests pin single constants,
 * rules shared between codes, rejected combinations and a requested dimension that disagrees with
 * the code.
 */
#include "QuadratureRule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

double factorial(int n) { return n <= 1 ? 1.0 : n * factorial(n - 1); }

// Exact integral of xi^a eta^b zeta^c over the reference domain of a rule
// with nDim coordinates; square marks the quadrilateral.
double exactMonomial(int nDim, bool square, int a, int b, int c) {
  // Integral of x^p over [-1, 1]: odd powers cancel by symmetry, even ones give 2 / (p + 1), so p
  // = 4 gives 0.4. The square is the product of two such integrals.
  auto line = [](int p) { return p % 2 ? 0.0 : 2.0 / (p + 1); };
  if (nDim == 0) return 1.0;
  if (nDim == 1) return line(a);
  if (square) return line(a) * line(b);
  // Unit triangle: a = b = 0 gives 1/2, its area.
  if (nDim == 2) return factorial(a) * factorial(b) / factorial(a + b + 2);
  // Unit tetrahedron: a = 2, b = c = 0 gives 2/120 = 1/60.
  return factorial(a) * factorial(b) * factorial(c) / factorial(a + b + c + 3);
}

double integrate(const QuadratureRule& q, int a, int b, int c) {
  double s = 0.0;
  // Coordinates beyond nDim are null pointers, so each factor is guarded. pow(0, 0) is 1, so a
  // point with a zero coordinate still adds its full weight to a constant.
  for (int i = 0; i < q.nIntPoints; ++i) {
    double f = q.wi[i];
    if (q.nDim >= 1) f *= std::pow(q.xii[i], a);
    if (q.nDim >= 2) f *= std::pow(q.eti[i], b);
    if (q.nDim >= 3) f *= std::pow(q.zei[i], c);
    s += f;
  }
  return s;
}

struct RuleCase {
  // The order here is code, n, dim, while the QuadratureRule constructor takes n, dim, code.
  int code, n, dim;
  bool square;
  int degree;  // total degree integrated exactly (per direction for squares)
  // Length, area or volume of the reference domain, which the weights must add up to because every
  // rule integrates a constant exactly.
  double measure;
};

const RuleCase RULES[] = {
    {1, 1, 1, false, 1, 2},   {1, 2, 1, false, 3, 2},     {1, 3, 1, false, 5, 2},
    {8, 3, 1, false, 5, 2},   {2, 1, 2, false, 1, 0.5},   {2, 3, 2, false, 2, 0.5},
    {2, 4, 2, false, 3, 0.5}, {9, 3, 2, false, 2, 0.5},   {3, 1, 2, true, 1, 4},
    {3, 4, 2, true, 3, 4},    {3, 9, 2, true, 5, 4},      {10, 4, 2, true, 3, 4},
    {4, 1, 3, false, 1, 1.0 / 6}, {4, 4, 3, false, 2, 1.0 / 6},
    {4, 5, 3, false, 3, 1.0 / 6}, {11, 4, 3, false, 2, 1.0 / 6},
    {15, 1, 0, false, 0, 1},
};

std::string label(const RuleCase& r) {
  return "QuadratureRule(" + std::to_string(r.n) + ", " + std::to_string(r.dim) +
         ", " + std::to_string(r.code) + ")";
}

}  // namespace

TEST(QuadratureRule, ArraysWeightsAndInPlaceTable) {
  for (const RuleCase& r : RULES) {
    SCOPED_TRACE(label(r));
    const QuadratureRule q(r.n, r.dim, r.code);
    EXPECT_EQ(q.nDim, r.dim);
    EXPECT_EQ(q.nIntPoints, r.n);
    ASSERT_NE(q.wi, nullptr);
    EXPECT_EQ(q.xii != nullptr, r.dim >= 1);
    EXPECT_EQ(q.eti != nullptr, r.dim >= 2);
    EXPECT_EQ(q.zei != nullptr, r.dim >= 3);
    double sum = 0.0;
    for (int i = 0; i < q.nIntPoints; ++i) sum += q.wi[i];
    EXPECT_NEAR(sum, r.measure, 1e-15);

    // The element operations read the same table in place.
    const QuadratureTable* t = findQuadratureTable(r.n, r.code);
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < r.n; ++i) {
      // Exact equality, not a tolerance: both routes have to deliver the same stored doubles.
      EXPECT_EQ(t->weight(i), q.wi[i]);
      if (r.dim >= 1) {
        EXPECT_EQ(t->xi(i), q.xii[i]);
      }
      if (r.dim >= 2) {
        EXPECT_EQ(t->et(i), q.eti[i]);
      }
      if (r.dim >= 3) {
        EXPECT_EQ(t->ze(i), q.zei[i]);
      }
    }
  }
}

TEST(QuadratureRule, IntegratesPolynomialsOfItsDegreeExactly) {
  for (const RuleCase& r : RULES) {
    SCOPED_TRACE(label(r));
    const QuadratureRule q(r.n, r.dim, r.code);
    const int top = r.degree;
    for (int a = 0; a <= (r.dim >= 1 ? top : 0); ++a)
      for (int b = 0; b <= (r.dim >= 2 ? top : 0); ++b)
        for (int c = 0; c <= (r.dim >= 3 ? top : 0); ++c) {
          // Triangles and tetrahedra are exact up to a total degree, squares up to a degree in
          // each direction. With degree 3, xi^3 eta^3 is tested on the square, but xi^2 eta^2 is
          // skipped on the triangle.
          if (!r.square && a + b + c > top) continue;
          EXPECT_NEAR(integrate(q, a, b, c), exactMonomial(r.dim, r.square, a, b, c),
                      1e-15)
              << "monomial " << a << " " << b << " " << c;
        }
  }
}

// Exact up to the round-off of the stored points.
TEST(QuadratureRule, ListedExactIntegrals) {
  EXPECT_NEAR(integrate(QuadratureRule(3, 1, 1), 4, 0, 0), 0.4, 1e-15);
  EXPECT_NEAR(integrate(QuadratureRule(4, 2, 3), 2, 2, 0), 4.0 / 9, 1e-15);
  EXPECT_NEAR(integrate(QuadratureRule(4, 3, 4), 2, 0, 0), 1.0 / 60, 1e-16);
}

TEST(QuadratureRule, SecondOrderCodesShareTheRules) {
  const int cases[][2] = {{3, 8}, {3, 9}, {4, 10}, {4, 11}};  // n, second-order code
  for (const auto& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c[1]));
    // Codes 8, 9, 10 and 11 map to 1, 2, 3 and 4. The check compares pointers, so both lookups
    // must return the same table object; a copy with equal values would fail.
    const int firstOrder = c[1] - 7;
    EXPECT_EQ(findQuadratureTable(c[0], c[1]), findQuadratureTable(c[0], firstOrder));
  }
  const QuadratureRule q(3, 1, 8);
  const double xi[3] = {-0.7745966692414834, 0, 0.7745966692414834};
  const double w[3] = {5.0 / 9, 8.0 / 9, 5.0 / 9};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(q.xii[i], xi[i]);
    EXPECT_EQ(q.wi[i], w[i]);
  }
}

TEST(QuadratureRule, PointRuleHasOnlyItsWeight) {
  const QuadratureRule q(1, 0, 15);
  // The dimension is 0 here as it is for an unsupported rule; nIntPoints is what tells the two
  // apart.
  EXPECT_EQ(q.nIntPoints, 1);
  EXPECT_EQ(q.wi[0], 1.0);
  EXPECT_EQ(q.xii, nullptr);
  EXPECT_EQ(q.eti, nullptr);
  EXPECT_EQ(q.zei, nullptr);
}

TEST(QuadratureRule, NegativeCentroidWeightsAsStored) {
  // The negative weight is balanced by the others: -27/96 + 3 * 25/96 = 1/2, the triangle's area.
  // Likewise -2/15 + 4 * 3/40 = 1/6 for the tetrahedron.
  EXPECT_EQ(QuadratureRule(4, 2, 2).wi[0], -0.28125);
  EXPECT_EQ(QuadratureRule(5, 3, 4).wi[0], -2.0 / 15);
}

// Rational constants are the correctly rounded quotients (25/81 is its own
// literal, not the product of two rounded 5/9); the irrational coordinates
// are exactly the literals the published tables give.
TEST(QuadratureRule, ConstantsAreTheListedDoubles) {
  const QuadratureRule s9(9, 2, 3);
  EXPECT_EQ(s9.wi[0], 25.0 / 81);
  EXPECT_NE(s9.wi[0], (5.0 / 9) * (5.0 / 9));
  // Weights are products of the 3-point line weights 5/9, 8/9, 5/9: point 1 has 5/9 * 8/9, and the
  // centre, point 4, has 8/9 * 8/9.
  EXPECT_EQ(s9.wi[1], 40.0 / 81);
  EXPECT_EQ(s9.wi[4], 64.0 / 81);
  EXPECT_EQ(s9.xii[0], -0.7745966692414834);
  EXPECT_EQ(s9.eti[3], 0.0);

  const QuadratureRule l2(2, 1, 1);
  EXPECT_EQ(l2.xii[1], 0.5773502691896258);
  const QuadratureRule t3(3, 2, 2);
  EXPECT_EQ(t3.xii[1], 2.0 / 3);
  EXPECT_EQ(t3.eti[1], 1.0 / 6);
  EXPECT_EQ(t3.wi[0], 1.0 / 6);
  const QuadratureRule t4(4, 2, 2);
  EXPECT_EQ(t4.wi[1], 25.0 / 96);
  const QuadratureRule k4(4, 3, 4);
  EXPECT_EQ(k4.xii[0], 0.5854101966249685);
  EXPECT_EQ(k4.eti[0], 0.1381966011250105);
  EXPECT_EQ(k4.wi[3], 1.0 / 24);
  const QuadratureRule k5(5, 3, 4);
  EXPECT_EQ(k5.wi[1], 3.0 / 40);
  EXPECT_EQ(k5.zei[3], 0.5);
}

TEST(QuadratureRule, UnsupportedCombinationIsEmpty) {
  const int cases[][3] = {{3, 2, 5},  {1, 0, 0},  {1, 1, 16}, {2, 2, 2},
                          {4, 1, 1},  {5, 2, 3},  {3, 3, 4},  {2, 0, 15},
                          {0, 1, 1},  {-1, 2, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE("QuadratureRule(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) +
                 ", " + std::to_string(c[2]) + ")");
    // An unsupported request gives an empty object: with nIntPoints 0, a loop over the points does
    // nothing and never touches the null arrays.
    const QuadratureRule q(c[0], c[1], c[2]);
    EXPECT_EQ(q.nDim, 0);
    EXPECT_EQ(q.nIntPoints, 0);
    EXPECT_EQ(q.xii, nullptr);
    EXPECT_EQ(q.eti, nullptr);
    EXPECT_EQ(q.zei, nullptr);
    EXPECT_EQ(q.wi, nullptr);
    EXPECT_EQ(findQuadratureTable(c[0], c[2]), nullptr);
  }
}

TEST(QuadratureRule, FamilyDimensionOverridesMismatchedDim) {
  // The code decides the dimension, whether the requested one is too large, as here, or too small,
  // as for the tetrahedron below, whose eta and zeta arrays must still be set.
  const QuadratureRule tri(3, 3, 2);  // a triangle has no zeta
  EXPECT_EQ(tri.nDim, 2);
  EXPECT_EQ(tri.zei, nullptr);
  EXPECT_EQ(tri.eti[2], 2.0 / 3);
  EXPECT_EQ(tri.wi[2], 1.0 / 6);

  const QuadratureRule tet(4, 1, 11);  // a tetrahedron has all three
  EXPECT_EQ(tet.nDim, 3);
  ASSERT_NE(tet.zei, nullptr);
  EXPECT_EQ(tet.zei[2], 0.5854101966249685);
  EXPECT_EQ(tet.wi[0], 1.0 / 24);

  const QuadratureRule pt(1, 2, 15);
  EXPECT_EQ(pt.nDim, 0);
  EXPECT_EQ(pt.xii, nullptr);
  EXPECT_EQ(pt.wi[0], 1.0);
}
