/*
 * Checks the stiffness matrix, mass matrix and load vector that Element integrates, and the
 * determinants and gradients beneath them, against hand-worked values, affine maps and meshes made
 * by gmsh. A test builds an Element from a gmsh type code, sets its node coordinates, calls an
 * operation and then reads the arrays the element holds, so the call has to come before the read.
 * Determinants keep their sign throughout: an element with reversed node order gives negated
 * arrays, and the tests expect that. Exact comparisons are used where the result must match to the
 * last bit, or where a sentinel must survive.
 */
#include "Element.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "FeModel.h"
#include "QuadratureRule.h"
#include "test_util.h"

using namespace test_util;

// Gives the tests the parts of Element they check below its three array operations. The array
// accessors return references into the element, not copies, so a later call on the same element
// changes what they show, and a test can write through them.
class ElementTestAccess {
public:
  static int Type(const Element& e) { return e.Type; }
  static int nDim(const Element& e) { return e.nDim; }
  static int nGauss(const Element& e) { return e.nGauss; }
  static double jacobian(Element& e, const Point3& p) { return e.jacobian(p[0], p[1], p[2]); }
  static double tempMatrix(Element& e, const Point3& p) { return e.tempMatrix(p[0], p[1], p[2]); }
  // Returns the determinant and leaves the gradients in bmat, indexed by direction and then by
  // node.
  static double tempDiffMatrix(Element& e, const Point3& p) {
    return e.tempDiffMatrix(p[0], p[1], p[2]);
  }
  static double (&jmat(Element& e))[3][3] { return e.jmat; }
  static double (&imat(Element& e))[3][3] { return e.imat; }
  static double (&nmat(Element& e))[MAX_E] { return e.nmat; }
  static double (&bmat(Element& e))[3][MAX_E] { return e.bmat; }
};

namespace {

typedef ElementTestAccess Access;
typedef std::vector<std::vector<double>> Matrix;

// Exactly representable and unlike any result computed here, so an exact comparison shows whether
// an entry was written.
const double SENTINEL = -12345.0;

Matrix byPattern(int n, const std::function<double(int, int)>& f) {
  Matrix m(n, std::vector<double>(n));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) m[i][j] = f(i, j);
  return m;
}

// Fills the arrays to their full capacity MAX_E, not just the block a kind uses, so that writes
// beyond the block show up too.
void fillSentinels(Element& e) {
  for (int i = 0; i < MAX_E; ++i) {
    e.evec[i] = SENTINEL;
    for (int j = 0; j < MAX_E; ++j) e.kmat[i][j] = e.mmat[i][j] = SENTINEL;
  }
}

// Compares only the leading block of the size of want. An empty want therefore checks nothing,
// which the case tables use to leave a matrix out.
void expectMatrix(const double (&got)[MAX_E][MAX_E], const Matrix& want, const char* name) {
  for (size_t i = 0; i < want.size(); ++i)
    for (size_t j = 0; j < want.size(); ++j)
      EXPECT_NEAR(got[i][j], want[i][j], 1e-15) << name << "[" << i << "][" << j << "]";
}

// The affine image x = t + A^T xi of the reference nodes, in the element's
// node order; coordinates beyond the kind's dimension get unrelated values,
// which the element must ignore.
std::vector<Point3> affineNodes(const ElementKind& kind, const double A[3][3]) {
  // An offset away from zero, since moving an element must not change its determinant or its
  // arrays.
  const double t[3] = {0.3, -0.2, 0.5};
  std::vector<Point3> pts(kind.Npe);
  for (int k = 0; k < kind.Npe; ++k)
    for (int j = 0; j < 3; ++j) {
      double x = t[j];
      // Row i of A is the image of reference axis i, so the matrix of derivatives is A itself and
      // its determinant can be compared without transposing.
      for (int i = 0; i < kind.nDim; ++i) x += kind.nodePos[k][i] * A[i][j];
      // For a triangle, node 1 gets z = 4 * 1 - 7 * 2 = -10. An element that let z into its result
      // would miss the expected values.
      pts[k][j] = j < kind.nDim ? x : 4.0 * k - 7.0 * j;
    }
  return pts;
}

// Uses the leading nDim by nDim block of A. A point has no axes and gets 1, the value Element
// returns for it.
double determinant(int nDim, const double A[3][3]) {
  if (nDim == 0) return 1.0;
  if (nDim == 1) return A[0][0];
  if (nDim == 2) return A[0][0] * A[1][1] - A[0][1] * A[1][0];
  return A[0][0] * (A[1][1] * A[2][2] - A[1][2] * A[2][1]) -
         A[0][1] * (A[1][0] * A[2][2] - A[1][2] * A[2][0]) +
         A[0][2] * (A[1][0] * A[2][1] - A[1][1] * A[2][0]);
}

// Size of the reference domain, which turns a constant determinant into the element's measure.
// Lines, quadrilaterals and hexahedra run from -1 to 1 on each axis, giving 2, 4 and 8; the prism
// is the triangle's 1/2 times a length of 2.
double referenceMeasure(RefDomain d) {
  switch (d) {
    case RefDomain::Point: return 1;
    case RefDomain::Line: return 2;
    case RefDomain::Triangle: return 0.5;
    case RefDomain::Quadrilateral: return 4;
    case RefDomain::Tetrahedron: return 1.0 / 6;
    case RefDomain::Hexahedron: return 8;
    case RefDomain::Prism: return 1;
    case RefDomain::Pyramid: return 4.0 / 3;
  }
  return 0;
}

}  // namespace

// A code without a classic kind still keeps its number in Type, but has no nodes, dimensions or
// quadrature points; code 5 is treated just like 0 and -3.
TEST(Element, ConstructorTable) {
  const struct {
    int code, Npe, nDim, nGauss;
  } table[] = {{1, 2, 1, 3},  {2, 3, 2, 3},   {3, 4, 2, 4},  {4, 4, 3, 4},
               {8, 3, 1, 3},  {9, 6, 2, 3},   {10, 8, 2, 4}, {11, 10, 3, 4},
               {15, 1, 0, 1}, {5, 0, 0, 0},   {0, 0, 0, 0},  {-3, 0, 0, 0}};
  for (const auto& row : table) {
    SCOPED_TRACE("code " + std::to_string(row.code));
    const Element e(row.code);
    EXPECT_EQ(Access::Type(e), row.code);
    EXPECT_EQ(e.Npe, row.Npe);
    EXPECT_EQ(Access::nDim(e), row.nDim);
    EXPECT_EQ(Access::nGauss(e), row.nGauss);
  }
}

TEST(Element, WorkedExamples) {
  // Mass entries of a triangle of area 1/2: area / 6 = 1/12 on the diagonal and area / 12 = 1/24
  // elsewhere. The second value serves again as the tetrahedron's load per node, its volume 1/6
  // shared by four nodes.
  const double t = 1.0 / 12, s = 1.0 / 24;
  // Products of the gradients (-1,-1), (1,0) and (0,1) times the area 1/2: the first entry is 2 *
  // 1/2 = 1, and the last two gradients are perpendicular, hence the zeros.
  const Matrix triK = {{1, -0.5, -0.5}, {-0.5, 0.5, 0}, {-0.5, 0, 0.5}};
  const Matrix triM = byPattern(3, [&](int i, int j) { return i == j ? t : s; });
  // Listing the nodes the other way round flips the determinant's sign, and each array is
  // proportional to it or to its inverse, so all entries change sign together.
  auto negate = [](Matrix m) {
    for (auto& row : m)
      for (double& v : row) v = -v;
    return m;
  };
  // Corners are numbered round the square, so an odd difference means neighbours, including 0 and
  // 3. The result picks from the tables below: 0 the same corner, 1 a neighbour, 2 the opposite
  // corner.
  auto ringDistance = [](int i, int j) { return std::abs(i - j) % 2 ? 1 : (i == j ? 0 : 2); };
  // A row holds one diagonal, two neighbour and one opposite entry: 2/3 - 2/6 - 1/3 = 0, as a
  // constant temperature requires. The mass row gives 1/9 + 2/18 + 1/36 = 1/4, a quarter of the
  // area.
  const double sqK[3] = {2.0 / 3, -1.0 / 6, -1.0 / 3};
  const double sqM[3] = {1.0 / 9, 1.0 / 18, 1.0 / 36};
  const double v = 1.0 / 6;
  const std::vector<Point3> tet = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  std::vector<Point3> tet10 = tet;
  // The order in which gmsh numbers the edge nodes 4 to 9. The last two are edges 2-3 and 1-3;
  // swapping them would put two nodes on the wrong edges and the map would no longer be affine.
  const int gmshEdges[6][2] = {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {2, 3}, {1, 3}};
  for (const auto& edge : gmshEdges) {
    Point3 m;
    for (int j = 0; j < 3; ++j) m[j] = (tet[edge[0]][j] + tet[edge[1]][j]) / 2;
    tet10.push_back(m);
  }

  const struct {
    const char* name;
    int code;
    std::vector<Point3> nodes;
    Matrix kmat, mmat;  // empty: not checked
    std::vector<double> evec;
  } cases[] = {
      {"line 0 to 2", 1, {{0, 5, 1}, {2, -3, 4}},
       {{0.5, -0.5}, {-0.5, 0.5}}, {{2.0 / 3, 1.0 / 3}, {1.0 / 3, 2.0 / 3}}, {1, 1}},
      {"line (0,0,0) to (3,4,0): extent along x", 1, {{0, 0, 0}, {3, 4, 0}}, {}, {}, {1.5, 1.5}},
      {"line along y: no extent along x", 1, {{0, 0, 0}, {0, 1, 0}}, {}, {{0, 0}, {0, 0}}, {0, 0}},
      {"triangle counter-clockwise", 2, {{0, 0, 3}, {1, 0, -1}, {0, 1, 8}},
       triK, triM, {v, v, v}},
      {"triangle clockwise", 2, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}},
       negate(triK), negate(triM), {-v, -v, -v}},
      {"unit square", 3, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
       byPattern(4, [&](int i, int j) { return sqK[ringDistance(i, j)]; }),
       byPattern(4, [&](int i, int j) { return sqM[ringDistance(i, j)]; }),
       {0.25, 0.25, 0.25, 0.25}},
      {"first-order tetrahedron, det -1", 4, tet,
       byPattern(4, [](int i, int j) {
         // The volume counts as -1/6. The node at the origin has gradient (-1,-1,-1), so its
         // diagonal entry is 3 * -1/6 = -0.5 and its entries with the others are +1/6.
         if (i == 0 || j == 0) return i == j ? -0.5 : 1.0 / 6;
         return i == j ? -1.0 / 6 : 0.0;
       }),
       byPattern(4, [](int i, int j) { return i == j ? -1.0 / 60 : -1.0 / 120; }),
       {-s, -s, -s, -s}},
      {"second-order tetrahedron, midpoint edge nodes", 11, tet10, {}, {},
       {-1.0 / 120, -1.0 / 120, -1.0 / 120, -1.0 / 120,
        1.0 / 30, 1.0 / 30, 1.0 / 30, 1.0 / 30, 1.0 / 30, 1.0 / 30}},
      {"second-order line 0, 2, 1", 8, {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}}, {}, {},
       {1.0 / 3, 1.0 / 3, 4.0 / 3}},
      {"point", 15, {{5, -2, 7}}, {{0}}, {{1}}, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Element e(c.code);
    setNodes(e, c.nodes);
    // All three operations run before anything is compared, so one that disturbed another's array
    // would be noticed.
    e.stiffnessMatrix();
    e.massMatrix();
    e.elementVector();
    expectMatrix(e.kmat, c.kmat, "kmat");
    expectMatrix(e.mmat, c.mmat, "mmat");
    for (size_t i = 0; i < c.evec.size(); ++i) EXPECT_NEAR(e.evec[i], c.evec[i], 1e-15) << i;
  }
}

// The 3-point rule integrates the quadratic triangle's mass matrix only
// approximately: 1/81 on the vertex diagonal instead of the exact 1/60.
TEST(Element, SecondOrderTriangleVectorAndApproximateMass) {
  // A three-point rule with barycentric coordinates 2/3, 1/6, 1/6 and weight 1/6 explains the
  // numbers. There a vertex function takes the values 2/9, -1/9 and -1/9: they add up to 0, the
  // expected load, and their squares add up to 6/81, which times 1/6 is 1/81.
  Element e(9);
  setNodes(e, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5, 0, 0}, {0.5, 0.5, 0}, {0, 0.5, 0}});
  e.elementVector();
  e.massMatrix();
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(e.evec[i], i < 3 ? 0.0 : 1.0 / 6, 1e-16) << i;
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(e.mmat[i][i], 1.0 / 81, 1e-16) << i;
}

TEST(Element, SignedDeterminantAndInverse) {
  const struct {
    const char* name;
    int code;
    std::vector<Point3> nodes;
    // Ratio of the element's signed size to that of the reference domain: a line from 0 to 2 has
    // the reference length 2 and gives 1, while the unit square gives 1 / 4.
    double det;
  } cases[] = {
      {"line 0 to 2", 1, {{0, 1, 2}, {2, 7, -1}}, 1},
      {"line 2 to 0", 1, {{2, 0, 0}, {0, 0, 0}}, -1},
      {"line along y", 1, {{0, 0, 0}, {0, 1, 0}}, 0},
      {"triangle counter-clockwise, z ignored", 2, {{0, 0, 4}, {1, 0, -2}, {0, 1, 9}}, 1},
      {"triangle clockwise", 2, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, -1},
      {"unit square", 3, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 0.25},
      {"first-order tetrahedron", 4, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Element e(c.code);
    setNodes(e, c.nodes);
    for (const Point3& p : interiorPoints(findElementKind(c.code)->domain))
      EXPECT_DOUBLE_EQ(Access::jacobian(e, p), c.det);
  }

  Element sq(3);
  setNodes(sq, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  // Called for its side effect: it fills imat. The unit square is half as wide as the reference
  // square on each axis, so the inverse has 2 on its diagonal.
  Access::jacobian(sq, {0.3, -0.6, 0});
  const double (&M)[3][3] = Access::imat(sq);
  EXPECT_EQ(M[0][0], 2.0);
  EXPECT_EQ(M[0][1], 0.0);
  EXPECT_EQ(M[1][0], 0.0);
  EXPECT_EQ(M[1][1], 2.0);
}

// Nodes placed at an affine image of the reference nodes: the determinant
// is that of the map with its sign, the gradients reproduce the linear
// coordinate fields, and the arrays have the structure of any valid element.
TEST(Element, AffineElementsOfEveryKind) {
  const double A[3][3] = {{1.1, 0.2, -0.1}, {0.3, 0.9, 0.2}, {0.1, -0.2, 1.3}};
  // Negating the first row flips the determinant in one, two and three dimensions: 1.1, 0.93 and
  // 1.272 become negative. A point keeps its 1 under both maps.
  const double mirrored[3][3] = {{-1.1, -0.2, 0.1}, {0.3, 0.9, 0.2}, {0.1, -0.2, 1.3}};
  for (int k = 0; k < N_ELEMENT_KINDS; ++k) {
    const ElementKind& kind = ELEMENT_KINDS[k];
    if (!findClassicKind(kind.code)) continue;
    for (const auto* map : {&A, &mirrored}) {
      const double det = determinant(kind.nDim, *map);
      SCOPED_TRACE(kindLabel(kind) + (map == &A ? "" : ", mirrored"));
      Element e(kind.code);
      const std::vector<Point3> nodes = affineNodes(kind, *map);
      setNodes(e, nodes);

      for (const Point3& p : interiorPoints(kind.domain)) {
        EXPECT_NEAR(Access::tempDiffMatrix(e, p), det, 1e-14);
        const double (&b)[3][MAX_E] = Access::bmat(e);
        for (int i = 0; i < kind.nDim; ++i)
          for (int j = 0; j < kind.nDim; ++j) {
            // Differentiating the coordinate field x_j along x_i must give 1 for the same axis and
            // 0 otherwise, whatever the order of the element.
            double g = 0.0;  // d(x_j)/d(x_i) from the nodal values
            for (int n = 0; n < kind.Npe; ++n) g += b[i][n] * nodes[n][j];
            EXPECT_NEAR(g, i == j ? 1.0 : 0.0, 1e-13) << "gradient " << i << " of x" << j;
          }
      }

      e.stiffnessMatrix();
      e.massMatrix();
      e.elementVector();
      // Signed like the determinant, so the mirrored elements expect negative totals.
      const double measure = det * referenceMeasure(kind.domain);
      double mass = 0.0, load = 0.0;
      for (int i = 0; i < kind.Npe; ++i) {
        double row = 0.0;
        for (int j = 0; j < kind.Npe; ++j) {
          // The shape functions add up to 1 everywhere, so their gradients cancel and each
          // stiffness row sums to 0. For the same reason all mass entries together, and all load
          // entries together, give the measure, even where the quadrature rule is too coarse for
          // the single entries.
          row += e.kmat[i][j];
          mass += e.mmat[i][j];
          EXPECT_NEAR(e.kmat[i][j], e.kmat[j][i], 1e-14);
          EXPECT_NEAR(e.mmat[i][j], e.mmat[j][i], 1e-15);
        }
        EXPECT_NEAR(row, 0.0, 1e-13) << "kmat row " << i;
        load += e.evec[i];
      }
      EXPECT_NEAR(mass, measure, 1e-14);
      EXPECT_NEAR(load, measure, 1e-14);
      // A point has no gradients and its stiffness is 0, so there is no sign to compare. For the
      // other kinds the diagonal follows the determinant's sign.
      if (kind.nDim > 0) {
        EXPECT_GT(e.kmat[0][0] * det, 0.0);
      }
    }
  }
}

// Lower-dimensional elements measure their projection on the leading axes.
TEST(Element, ProjectionDeterminantOfBoundaryElements) {
  const struct {
    const char* name;
    int code;
    std::vector<Point3> nodes;
    // The line from (0,0) to (3,4) counts with its extent 3 along x, not its length 5: determinant
    // 3 / 2 and load 3. The triangle in space is seen as (0,0), (1,0), (0,2), with determinant 2
    // and area 1.
    double det, load;
  } cases[] = {
      {"line in the plane", 1, {{0, 0, 0}, {3, 4, 0}}, 1.5, 3},
      {"second-order line in space", 8, {{1, 0, 0}, {0, 2, 2}, {0.5, 1, 1}}, -0.5, -1},
      {"triangle in space", 2, {{0, 0, 0}, {1, 0, 5}, {0, 2, 7}}, 2, 1},
      {"quadrilateral in space", 3, {{0, 0, 0}, {2, 0, 1}, {2, 1, 3}, {0, 1, 2}}, 0.5, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Element e(c.code);
    setNodes(e, c.nodes);
    EXPECT_DOUBLE_EQ(Access::jacobian(e, interiorPoints(findElementKind(c.code)->domain)[0]),
                     c.det);
    e.elementVector();
    double load = 0.0;
    for (int i = 0; i < e.Npe; ++i) load += e.evec[i];
    EXPECT_NEAR(load, c.load, 1e-14);
  }
}

TEST(Element, TriangleGradientsAreBarycentric) {
  Element e(2);
  setNodes(e, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  // The returned determinant is not needed; the call fills bmat, which b then refers to.
  Access::tempDiffMatrix(e, {0.2, 0.3, 0});
  const double (&b)[3][MAX_E] = Access::bmat(e);
  const double want[2][3] = {{-1, 1, 0}, {-1, 0, 1}};
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(b[i][k], want[i][k]) << i << " " << k;
}

// A second-order tetrahedron exactly as gmsh writes it (msh22, -order 2, on
// the unit tetrahedron): vertices of tags 1 3 4 2, edge nodes 7 10 8 5 9 6.
TEST(Element, GmshQuadraticTetrahedronIsRegular) {
  Element e(11);
  setNodes(e, {{0, 0, 0},
               {0, 1, 0},
               {0, 0, 1},
               {1, 0, 0},
               {0, 0.5000000000013305, 0},
               {0, 0.5000000000013294, 0.4999999999986707},
               {0, 0, 0.4999999999986718},
               {0.4999999999986718, 0, 0},
               {0.5000000000013294, 0, 0.4999999999986707},
               {0.5000000000013294, 0.4999999999986707, 0}});
  // 4 is the number of quadrature points that ConstructorTable expects for code 11, so the
  // determinant is checked with a four-point rule for this kind.
  const QuadratureTable& rule = *findQuadratureTable(4, 11);
  // The edge nodes miss their midpoints by about 1e-12, so the determinant varies slightly from
  // point to point and the tolerance is wider than in the exact cases.
  for (int ip = 0; ip < rule.n; ++ip)
    EXPECT_NEAR(Access::jacobian(e, {rule.xi(ip), rule.et(ip), rule.ze(ip)}), 1.0, 1e-11);
  e.elementVector();
  double load = 0.0;
  for (int i = 0; i < 10; ++i) load += e.evec[i];
  EXPECT_NEAR(load, 1.0 / 6, 1e-12);
}

TEST(Element, OperationsClearOnlyTheirOwnLeadingBlock) {
  Element e(2);
  setNodes(e, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  fillSentinels(e);
  e.stiffnessMatrix();
  const double k00 = e.kmat[0][0];
  // A second call must replace the first result: without clearing, the entry would double. Index 3
  // is the first one outside the triangle's 3 by 3 block and must keep its sentinel.
  e.stiffnessMatrix();
  EXPECT_EQ(e.kmat[0][0], k00);
  EXPECT_EQ(e.kmat[0][3], SENTINEL);
  EXPECT_EQ(e.kmat[3][0], SENTINEL);
  EXPECT_EQ(e.mmat[0][0], SENTINEL);
  EXPECT_EQ(e.evec[0], SENTINEL);

  e.massMatrix();
  e.massMatrix();
  EXPECT_NEAR(e.mmat[0][0], 1.0 / 12, 1e-16);
  EXPECT_EQ(e.mmat[2][3], SENTINEL);
  e.elementVector();
  e.elementVector();
  EXPECT_NEAR(e.evec[1], 1.0 / 6, 1e-16);
  EXPECT_EQ(e.evec[3], SENTINEL);
  // The stiffness matrix has to survive the mass and vector operations, so a caller can compute
  // all three and use them afterwards.
  EXPECT_EQ(e.kmat[0][0], k00);
}

TEST(Element, PointLeavesGeometryUntouched) {
  Element e(15);
  setNodes(e, {{3, 1, 4}});
  double (&J)[3][3] = Access::jmat(e);
  double (&M)[3][3] = Access::imat(e);
  double (&b)[3][MAX_E] = Access::bmat(e);
  // Written after the nodes are set and before the calls, so any change seen below comes from the
  // calls.
  J[0][0] = M[0][0] = b[0][0] = SENTINEL;
  EXPECT_EQ(Access::jacobian(e, {1, 1, 1}), 1.0);
  EXPECT_EQ(Access::tempMatrix(e, {1, 1, 1}), 1.0);
  // Read directly after tempMatrix, the call that fills it: a point's only shape function is 1.
  EXPECT_EQ(Access::nmat(e)[0], 1.0);
  EXPECT_EQ(Access::tempDiffMatrix(e, {1, 1, 1}), 1.0);
  EXPECT_EQ(J[0][0], SENTINEL);
  EXPECT_EQ(M[0][0], SENTINEL);
  EXPECT_EQ(b[0][0], SENTINEL);
}

// The operations neither clear nor fill their arrays for such a code, so whatever they held before
// stays. A caller can recognise the case by the determinant 0.
TEST(Element, UnsupportedCodeLeavesOutputsUntouched) {
  for (int code : {5, 0, 16}) {
    SCOPED_TRACE("code " + std::to_string(code));
    Element e(code);
    setNodes(e, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    fillSentinels(e);
    e.stiffnessMatrix();
    e.massMatrix();
    e.elementVector();
    EXPECT_EQ(e.kmat[0][0], SENTINEL);
    EXPECT_EQ(e.mmat[0][0], SENTINEL);
    EXPECT_EQ(e.evec[0], SENTINEL);
    EXPECT_EQ(Access::jacobian(e, {0.2, 0.2, 0.2}), 0.0);
    EXPECT_EQ(Access::tempMatrix(e, {0.2, 0.2, 0.2}), 0.0);
    EXPECT_EQ(Access::tempDiffMatrix(e, {0.2, 0.2, 0.2}), 0.0);
  }
}

// Where the written operation order decides the last bit: kmat += s * (det * w)
// (not (s * det) * w) and mmat += (N_i * dv) * N_j (not N_i * (dv * N_j)).
TEST(Element, AccumulationInWrittenOrder) {
  Element k(1);
  // A line of length 3.6, whose stiffness entry is 1 / 3.6. The hexadecimal literal fixes every
  // bit, so regrouping the products in Element, or a compiler setting that reorders or fuses
  // floating-point operations, can fail this test.
  setNodes(k, {{0.1, 0, 0}, {3.7, 0, 0}});
  k.stiffnessMatrix();
  EXPECT_EQ(k.kmat[0][0], 0x1.1c71c71c71c72p-2);  // the other order gives ...73p-2

  Element m(1);
  setNodes(m, {{0.1, 0, 0}, {0.3, 0, 0}});
  m.massMatrix();
  // The off-diagonal mass entry is the length 0.2 / 6, compared to the last bit in the same way.
  EXPECT_EQ(m.mmat[0][1], 0x1.1111111111111p-5);  // the other order gives ...110p-5
}

// Every element of gmsh-made unit-cube meshes: the determinant keeps one sign
// (gmsh orients its tetrahedra alike; the first-order reference puts the
// origin last, the second-order one first) and is six times the volume of
// the vertex tetrahedron at every quadrature point, and the load vectors add
// up to the cube's volume.
TEST(Element, GmshCubeMeshesAreRegularEverywhere) {
  const struct {
    const char* file;
    int code;
    double sign;
  } meshes[] = {{"reader_tet1.msh", 4, -1}, {"reader_tet2.msh", 11, 1}};
  for (const auto& m : meshes) {
    SCOPED_TRACE(m.file);
    // A named, non-const string, because FeModel takes a pointer to modifiable characters.
    std::string path = meshPath(m.file);
    FeModel model(&path[0]);
    ASSERT_EQ(model.Type, m.code);
    ASSERT_GT(model.Ne, 0);
    const QuadratureTable& rule = *findQuadratureTable(4, m.code);
    // Vertex at the reference origin, then those along xi, eta, zeta.
    const int v[4] = {m.code == 11 ? 0 : 3, m.code == 11 ? 1 : 0, m.code == 11 ? 2 : 1,
                      m.code == 11 ? 3 : 2};
    double volume = 0.0;
    for (int el = 0; el < model.Ne; ++el) {
      Element e(model.Type);
      for (int l = 0; l < e.Npe; ++l) {
        // connect numbers nodes from 1, while the coordinate arrays start at 0.
        const int n = model.connect[el][l] - 1;
        e.xpts[l] = model.xpoints[n];
        e.ypts[l] = model.ypoints[n];
        e.zpts[l] = model.zpoints[n];
      }
      const double* x[3] = {e.xpts, e.ypts, e.zpts};
      double d[3][3];
      // Row i is the edge from the vertex at the reference origin to the one on reference axis i.
      // This is the derivative matrix of a straight-sided tetrahedron, so its determinant can be
      // compared directly with the one Element returns.
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) d[i][j] = x[j][v[i + 1]] - x[j][v[0]];
      const double sixV = determinant(3, d);
      EXPECT_GT(m.sign * sixV, 0.0) << "element " << el;
      for (int ip = 0; ip < rule.n; ++ip)
        EXPECT_NEAR(Access::jacobian(e, {rule.xi(ip), rule.et(ip), rule.ze(ip)}), sixV,
                    1e-9 * std::fabs(sixV))
            << "element " << el << " point " << ip;
      // Loads carry the determinant's sign, so the sum over the unit cube comes to -1 for the
      // first-order mesh and 1 for the second-order one.
      e.elementVector();
      for (int l = 0; l < e.Npe; ++l) volume += e.evec[l];
    }
    EXPECT_NEAR(volume, m.sign, 1e-12);
    // Comes after the last use of the model's arrays; each mesh gets a model of its own.
    model.deleteModel();
  }
}
