#include "QuadratureRule.h"

#include "Shape.h"

// Each table lists the xi of all points, then eta, then zeta, then the
// weights. The values are the literals below exactly (a product rule's
// weight 25/81 is its own literal, not a product of rounded factors).
//   a = 1/sqrt(3), b = sqrt(3/5), c = (5 + 3 sqrt 5)/20, d = (5 - sqrt 5)/20
// Lines and squares: Gauss-Legendre and its tensor products, xi fastest.
// Triangles: centroid rule, 3-point interior rule (degree 2), 4-point rule
// with a negative centroid weight (degree 3). Tetrahedra: centroid rule,
// 4-point rule (degree 2), 5-point rule with a negative centroid weight
// (degree 3).

namespace {

const double A = 0.5773502691896258;
const double B = 0.7745966692414834;
const double C = 0.5854101966249685;
const double D = 0.1381966011250105;
const double THIRD = 0.3333333333333333;
const double SIXTH = 0.16666666666666666;
const double TWO_THIRDS = 0.6666666666666666;

const double point[] = {1.0};

const double lin_1D1[] = {0.0,
                          2.0};
const double lin_1D2[] = {-A, A,
                          1.0, 1.0};
const double lin_1D3[] = {-B, 0.0, B,
                          0.5555555555555556, 0.8888888888888888, 0.5555555555555556};

const double tri_2D1[] = {THIRD,
                          THIRD,
                          0.5};
const double tri_2D3[] = {SIXTH, TWO_THIRDS, SIXTH,
                          SIXTH, SIXTH, TWO_THIRDS,
                          SIXTH, SIXTH, SIXTH};
const double tri_2D4[] = {THIRD, 0.6, 0.2, 0.2,
                          THIRD, 0.2, 0.6, 0.2,
                          -0.28125, 0.2604166666666667, 0.2604166666666667, 0.2604166666666667};

const double sqr_2D1[] = {0.0,
                          0.0,
                          4.0};
const double sqr_2D4[] = {-A, A, -A, A,
                          -A, -A, A, A,
                          1.0, 1.0, 1.0, 1.0};
const double sqr_2D9[] = {-B, 0.0, B, -B, 0.0, B, -B, 0.0, B,
                          -B, -B, -B, 0.0, 0.0, 0.0, B, B, B,
                          0.30864197530864196, 0.49382716049382713, 0.30864197530864196,
                          0.49382716049382713, 0.7901234567901234, 0.49382716049382713,
                          0.30864197530864196, 0.49382716049382713, 0.30864197530864196};

const double tet_3D1[] = {0.25,
                          0.25,
                          0.25,
                          SIXTH};
const double tet_3D4[] = {C, D, D, D,
                          D, C, D, D,
                          D, D, C, D,
                          0.041666666666666664, 0.041666666666666664,
                          0.041666666666666664, 0.041666666666666664};
const double tet_3D5[] = {0.25, 0.5, SIXTH, SIXTH, SIXTH,
                          0.25, SIXTH, 0.5, SIXTH, SIXTH,
                          0.25, SIXTH, SIXTH, 0.5, SIXTH,
                          -0.13333333333333333, 0.075, 0.075, 0.075, 0.075};

// The accepted numbers of points of each family, in ascending order.
const QuadratureTable POINT_RULES[] = {{0, 1, point}};
const QuadratureTable LINE_RULES[] = {{1, 1, lin_1D1}, {1, 2, lin_1D2}, {1, 3, lin_1D3}};
const QuadratureTable TRIANGLE_RULES[] = {{2, 1, tri_2D1}, {2, 3, tri_2D3}, {2, 4, tri_2D4}};
const QuadratureTable SQUARE_RULES[] = {{2, 1, sqr_2D1}, {2, 4, sqr_2D4}, {2, 9, sqr_2D9}};
const QuadratureTable TET_RULES[] = {{3, 1, tet_3D1}, {3, 4, tet_3D4}, {3, 5, tet_3D5}};

const QuadratureTable* findInFamily(const QuadratureTable* rules, int count, int n) {
  for (int i = 0; i < count; ++i)
    if (rules[i].n == n) return &rules[i];
  return nullptr;
}

}  // namespace

const QuadratureTable* findQuadratureTable(int n, int typ) {
  const ElementKind* kind = findElementKind(typ);
  if (!kind) return nullptr;
  switch (kind->domain) {
    case RefDomain::Point: return findInFamily(POINT_RULES, 1, n);
    case RefDomain::Line: return findInFamily(LINE_RULES, 3, n);
    case RefDomain::Triangle: return findInFamily(TRIANGLE_RULES, 3, n);
    case RefDomain::Quadrilateral: return findInFamily(SQUARE_RULES, 3, n);
    case RefDomain::Tetrahedron: return findInFamily(TET_RULES, 3, n);
  }
  return nullptr;
}

namespace {

double* copyBlock(const double* from, int n) {
  double* to = new double[n];
  for (int i = 0; i < n; ++i) to[i] = from[i];
  return to;
}

}  // namespace

QuadratureRule::QuadratureRule(int n, int /*dim*/, int typ)
    : nDim(0), nIntPoints(0), xii(nullptr), eti(nullptr), zei(nullptr),
      wi(nullptr), pt(nullptr) {
  const QuadratureTable* table = findQuadratureTable(n, typ);
  if (!table) return;
  nDim = table->nDim;
  nIntPoints = n;
  pt = table->values;
  wi = copyBlock(pt + nDim * n, n);
  if (nDim >= 1) xii = copyBlock(pt, n);
  if (nDim >= 2) eti = copyBlock(pt + n, n);
  if (nDim >= 3) zei = copyBlock(pt + 2 * n, n);
}

QuadratureRule::~QuadratureRule() {
  delete[] wi;
  delete[] xii;
  delete[] eti;
  delete[] zei;
}
