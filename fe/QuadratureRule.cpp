#include "QuadratureRule.h"

#include <cstddef>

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

// Rules used only through findQuadratureOfDegree: the 6-point degree-4
// triangle rule (Dunavant) and the 14-point degree-5 tetrahedron rule with
// positive weights (Walkington).
const double TA = 0.44594849091596489;
const double TB = 0.09157621350977073;
const double TWA = 0.11169079483900573;  // 0.22338158967801147 / 2
const double TWB = 0.054975871827660935; // 0.10995174365532187 / 2
const double tri_2D6[] = {TA, TA, 1 - 2 * TA, TB, TB, 1 - 2 * TB,
                          TA, 1 - 2 * TA, TA, TB, 1 - 2 * TB, TB,
                          TWA, TWA, TWA, TWB, TWB, TWB};

const double KA = 0.0927352503108912;
const double KB = 0.3108859192633006;
const double KC = 0.0455037041256496;
const double KD = 0.4544962958743504;
const double KWA = 0.01224884051939366;
const double KWB = 0.01878132095300264;
const double KWC = 0.007091003462846911;
const double tet_3D14[] = {
    KA, KA, KA, 1 - 3 * KA, KB, KB, KB, 1 - 3 * KB, KC, KD, KC, KD, KC, KD,
    KA, KA, 1 - 3 * KA, KA, KB, KB, 1 - 3 * KB, KB, KC, KC, KD, KD, KD, KC,
    KA, 1 - 3 * KA, KA, KA, KB, 1 - 3 * KB, KB, KB, KD, KC, KC, KC, KD, KD,
    KWA, KWA, KWA, KWA, KWB, KWB, KWB, KWB, KWC, KWC, KWC, KWC, KWC, KWC};

// Each family's rules with their polynomial degree, fewest points first.
struct RuleOfDegree {
  int degree;
  QuadratureTable table;
};
const RuleOfDegree POINT_BY_DEGREE[] = {{99, {0, 1, point}}};
const RuleOfDegree LINE_BY_DEGREE[] = {{1, {1, 1, lin_1D1}}, {3, {1, 2, lin_1D2}}, {5, {1, 3, lin_1D3}}};
const RuleOfDegree TRIANGLE_BY_DEGREE[] = {
    {1, {2, 1, tri_2D1}}, {2, {2, 3, tri_2D3}}, {3, {2, 4, tri_2D4}}, {4, {2, 6, tri_2D6}}};
const RuleOfDegree SQUARE_BY_DEGREE[] = {{1, {2, 1, sqr_2D1}}, {3, {2, 4, sqr_2D4}}, {5, {2, 9, sqr_2D9}}};
const RuleOfDegree TET_BY_DEGREE[] = {
    {1, {3, 1, tet_3D1}}, {2, {3, 4, tet_3D4}}, {3, {3, 5, tet_3D5}}, {5, {3, 14, tet_3D14}}};

template <std::size_t N>
const QuadratureTable* firstOfDegree(const RuleOfDegree (&rules)[N], int degree) {
  for (const RuleOfDegree& r : rules)
    if (r.degree >= degree) return &r.table;
  return nullptr;
}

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

const QuadratureTable* findQuadratureOfDegree(int degree, int typ) {
  const ElementKind* kind = findElementKind(typ);
  if (!kind) return nullptr;
  switch (kind->domain) {
    case RefDomain::Point: return firstOfDegree(POINT_BY_DEGREE, degree);
    case RefDomain::Line: return firstOfDegree(LINE_BY_DEGREE, degree);
    case RefDomain::Triangle: return firstOfDegree(TRIANGLE_BY_DEGREE, degree);
    case RefDomain::Quadrilateral: return firstOfDegree(SQUARE_BY_DEGREE, degree);
    case RefDomain::Tetrahedron: return firstOfDegree(TET_BY_DEGREE, degree);
  }
  return nullptr;
}
