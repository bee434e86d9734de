#include "QuadratureRule.h"

#include <cmath>
#include <cstddef>
#include <vector>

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
  const ElementKind* kind = findClassicKind(typ);
  if (!kind) return nullptr;
  switch (kind->domain) {
    case RefDomain::Point: return findInFamily(POINT_RULES, 1, n);
    case RefDomain::Line: return findInFamily(LINE_RULES, 3, n);
    case RefDomain::Triangle: return findInFamily(TRIANGLE_RULES, 3, n);
    case RefDomain::Quadrilateral: return findInFamily(SQUARE_RULES, 3, n);
    case RefDomain::Tetrahedron: return findInFamily(TET_RULES, 3, n);
    case RefDomain::Hexahedron:
    case RefDomain::Prism:
    case RefDomain::Pyramid: return nullptr;  // no classic element operations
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

namespace {

// ---- rules built from products, for the kinds only the full solver reads --

// Gauss-Legendre points and weights on [-1, 1], n = 1 to 6 points.
const double GAUSS_X[6][6] = {{0},
                              {-0.5773502691896258, 0.5773502691896258},
                              {-0.7745966692414834, 0, 0.7745966692414834},
                              {-0.8611363115940526, -0.3399810435848563, 0.3399810435848563, 0.8611363115940526},
                              {-0.9061798459386640, -0.5384693101056831, 0, 0.5384693101056831, 0.9061798459386640},
                              {-0.9324695142031521, -0.6612093864662645, -0.2386191860831969, 0.2386191860831969,
                               0.6612093864662645, 0.9324695142031521}};
const double GAUSS_W[6][6] = {{2},
                              {1, 1},
                              {0.5555555555555556, 0.8888888888888888, 0.5555555555555556},
                              {0.3478548451374538, 0.6521451548625461, 0.6521451548625461, 0.3478548451374538},
                              {0.2369268850561891, 0.4786286704993665, 0.5688888888888889, 0.4786286704993665,
                               0.2369268850561891},
                              {0.1713244923791704, 0.3607615730481386, 0.4679139345726910, 0.4679139345726910,
                               0.3607615730481386, 0.1713244923791704}};
const int MAX_GAUSS = 6;

// The 7-point degree-5 triangle rule (Dunavant), for prisms.
const double DA = 0.059715871789770, DB = 0.470142064105115;
const double DC = 0.797426985353087, DD = 0.101286507323456;
const double DWA = 0.0661970763942530;  // 0.132394152788506 / 2
const double DWB = 0.0629695902724135;  // 0.125939180544827 / 2
const double tri_2D7[] = {THIRD, DA, DB, DB, DC, DD, DD,
                          THIRD, DB, DA, DB, DD, DC, DD,
                          0.1125, DWA, DWA, DWA, DWB, DWB, DWB};
const RuleOfDegree PRISM_TRIANGLE_BY_DEGREE[] = {{1, {2, 1, tri_2D1}}, {2, {2, 3, tri_2D3}}, {3, {2, 4, tri_2D4}},
                                                 {4, {2, 6, tri_2D6}}, {5, {2, 7, tri_2D7}}};

// Gauss points per direction exact for degree d.
int gaussPointsFor(int degree) { return degree < 1 ? 1 : (degree + 2) / 2; }

// A rule's values in the layout of QuadratureTable, point by point.
class RuleBuilder {
public:
  void add(double xi, double et, double ze, double w) {
    x_.push_back(xi);
    y_.push_back(et);
    z_.push_back(ze);
    w_.push_back(w);
  }
  std::vector<double> values() const {
    std::vector<double> v(x_);
    v.insert(v.end(), y_.begin(), y_.end());
    v.insert(v.end(), z_.begin(), z_.end());
    v.insert(v.end(), w_.begin(), w_.end());
    return v;
  }

private:
  std::vector<double> x_, y_, z_, w_;
};

// Tensor Gauss rule on [-1, 1]^3 with n points per direction, xi fastest.
std::vector<double> hexahedronRule(int n) {
  RuleBuilder r;
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        r.add(GAUSS_X[n - 1][i], GAUSS_X[n - 1][j], GAUSS_X[n - 1][k],
              GAUSS_W[n - 1][i] * GAUSS_W[n - 1][j] * GAUSS_W[n - 1][k]);
  return r.values();
}

// A triangle rule times n Gauss points along zeta.
std::vector<double> prismRule(const QuadratureTable& tri, int n) {
  RuleBuilder r;
  for (int k = 0; k < n; ++k)
    for (int q = 0; q < tri.n; ++q)
      r.add(tri.xi(q), tri.et(q), GAUSS_X[n - 1][k], tri.weight(q) * GAUSS_W[n - 1][k]);
  return r.values();
}

// The collapsed (Duffy) rule on the pyramid: xi = u (1 - w), eta =
// v (1 - w), zeta = w for (u, v, w) in [-1, 1]^2 x [0, 1], Jacobian
// (1 - w)^2, n Gauss points in each of u, v and w.
std::vector<double> pyramidRule(int n) {
  RuleBuilder r;
  for (int k = 0; k < n; ++k) {
    const double w = (1 + GAUSS_X[n - 1][k]) / 2;
    const double wk = GAUSS_W[n - 1][k] / 2 * (1 - w) * (1 - w);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        r.add(GAUSS_X[n - 1][i] * (1 - w), GAUSS_X[n - 1][j] * (1 - w), w,
              GAUSS_W[n - 1][i] * GAUSS_W[n - 1][j] * wk);
  }
  return r.values();
}

// Built rules of one family by degree 0 .. maxDegree, made on first use.
class BuiltFamily {
public:
  template <class Make>
  BuiltFamily(int maxDegree, Make make) {
    for (int d = 0; d <= maxDegree; ++d) values_.push_back(make(d));
    for (const std::vector<double>& v : values_)
      tables_.push_back({3, static_cast<int>(v.size() / 4), v.data()});
  }
  const QuadratureTable* ofDegree(int degree) const {
    if (degree < 0) degree = 0;
    return degree < static_cast<int>(tables_.size()) ? &tables_[static_cast<std::size_t>(degree)] : nullptr;
  }

private:
  std::vector<std::vector<double>> values_;
  std::vector<QuadratureTable> tables_;
};

// Hexahedra: per direction, as for squares, up to degree 11.
const QuadratureTable* hexahedronOfDegree(int degree) {
  static const BuiltFamily family(2 * MAX_GAUSS - 1, [](int d) { return hexahedronRule(gaussPointsFor(d)); });
  return family.ofDegree(degree);
}

// Prisms: degree d on the triangle and along zeta, up to degree 5.
const QuadratureTable* prismOfDegree(int degree) {
  static const BuiltFamily family(5, [](int d) {
    return prismRule(*firstOfDegree(PRISM_TRIANGLE_BY_DEGREE, d), gaussPointsFor(d));
  });
  return family.ofDegree(degree);
}

// Pyramids: a polynomial of degree d in xi, eta, zeta has degree d in u
// and v and, with the Jacobian, d + 2 in w; up to degree 9.
const QuadratureTable* pyramidOfDegree(int degree) {
  static const BuiltFamily family(2 * MAX_GAUSS - 3, [](int d) { return pyramidRule(gaussPointsFor(d + 2)); });
  return family.ofDegree(degree);
}

}  // namespace

const QuadratureTable* findQuadratureOfDegree(int degree, int typ) {
  const ElementKind* kind = findElementKind(typ);
  if (!kind) return nullptr;
  switch (kind->domain) {
    case RefDomain::Point: return firstOfDegree(POINT_BY_DEGREE, degree);
    case RefDomain::Line: return firstOfDegree(LINE_BY_DEGREE, degree);
    case RefDomain::Triangle: return firstOfDegree(TRIANGLE_BY_DEGREE, degree);
    case RefDomain::Quadrilateral: return firstOfDegree(SQUARE_BY_DEGREE, degree);
    case RefDomain::Tetrahedron: return firstOfDegree(TET_BY_DEGREE, degree);
    case RefDomain::Hexahedron: return hexahedronOfDegree(degree);
    case RefDomain::Prism: return prismOfDegree(degree);
    case RefDomain::Pyramid: return pyramidOfDegree(degree);
  }
  return nullptr;
}
