#include "NodalBasis.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace {

// 1 - zeta no smaller than this: at the apex of a pyramid every rational
// term and its derivatives take the limit along the axis (0).
const double MIN_APEX_DISTANCE = 1e-12;

double power(double x, int k) {
  double p = 1;
  for (int i = 0; i < k; ++i) p *= x;
  return p;
}

// Inverts the n x n row-major matrix m in place by Gauss-Jordan elimination
// with partial pivoting; false when it is singular.
bool invert(std::vector<double>& m, int n) {
  std::vector<double> inv(static_cast<std::size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) inv[static_cast<std::size_t>(i) * n + i] = 1;
  for (int col = 0; col < n; ++col) {
    int pivot = col;
    for (int r = col + 1; r < n; ++r)
      if (std::fabs(m[static_cast<std::size_t>(r) * n + col]) > std::fabs(m[static_cast<std::size_t>(pivot) * n + col]))
        pivot = r;
    if (std::fabs(m[static_cast<std::size_t>(pivot) * n + col]) < 1e-10) return false;
    for (int k = 0; k < n; ++k) {
      std::swap(m[static_cast<std::size_t>(col) * n + k], m[static_cast<std::size_t>(pivot) * n + k]);
      std::swap(inv[static_cast<std::size_t>(col) * n + k], inv[static_cast<std::size_t>(pivot) * n + k]);
    }
    const double d = m[static_cast<std::size_t>(col) * n + col];
    for (int k = 0; k < n; ++k) {
      m[static_cast<std::size_t>(col) * n + k] /= d;
      inv[static_cast<std::size_t>(col) * n + k] /= d;
    }
    for (int r = 0; r < n; ++r) {
      if (r == col) continue;
      const double f = m[static_cast<std::size_t>(r) * n + col];
      if (f == 0) continue;
      for (int k = 0; k < n; ++k) {
        m[static_cast<std::size_t>(r) * n + k] -= f * m[static_cast<std::size_t>(col) * n + k];
        inv[static_cast<std::size_t>(r) * n + k] -= f * inv[static_cast<std::size_t>(col) * n + k];
      }
    }
  }
  m = std::move(inv);
  return true;
}

}  // namespace

NodalBasis::NodalBasis(const double (*nodePos)[3], std::vector<SpanningTerm> terms) : terms_(std::move(terms)) {
  const int n = static_cast<int>(terms_.size());
  if (n > MAX_MESH_NODES) throw std::logic_error("NodalBasis: more terms than MAX_MESH_NODES");
  // V[i][j] = P_j(node i); N = P^T V^-1, so coef = V^-1 read as [j][i].
  std::vector<double> v(static_cast<std::size_t>(n) * n);
  double P[MAX_MESH_NODES], dP[3][MAX_MESH_NODES];
  for (int i = 0; i < n; ++i) {
    this->terms(nodePos[i][0], nodePos[i][1], nodePos[i][2], P, dP);
    for (int j = 0; j < n; ++j) v[static_cast<std::size_t>(i) * n + j] = P[j];
  }
  if (!invert(v, n)) throw std::logic_error("NodalBasis: the nodes do not determine the space");
  coef_ = std::move(v);
}

void NodalBasis::terms(double xi, double et, double ze, double P[MAX_MESH_NODES],
                       double dP[3][MAX_MESH_NODES]) const {
  const double q = std::fmax(1 - ze, MIN_APEX_DISTANCE);
  for (std::size_t j = 0; j < terms_.size(); ++j) {
    const SpanningTerm& t = terms_[j];
    const double x = power(xi, t.a), y = power(et, t.b), z = power(ze, t.c), s = 1 / power(q, t.r);
    P[j] = x * y * z * s;
    dP[0][j] = t.a ? t.a * power(xi, t.a - 1) * y * z * s : 0.0;
    dP[1][j] = t.b ? t.b * x * power(et, t.b - 1) * z * s : 0.0;
    const double dz = t.c ? t.c * power(ze, t.c - 1) * s : 0.0;
    dP[2][j] = x * y * (dz + (t.r ? t.r * z * s / q : 0.0));
  }
}

void NodalBasis::values(double xi, double et, double ze, double N[MAX_MESH_NODES]) const {
  double P[MAX_MESH_NODES], dP[3][MAX_MESH_NODES];
  terms(xi, et, ze, P, dP);
  const std::size_t n = terms_.size();
  for (std::size_t i = 0; i < n; ++i) {
    double s = 0;
    for (std::size_t j = 0; j < n; ++j) s += P[j] * coef_[j * n + i];
    N[i] = s;
  }
}

void NodalBasis::derivatives(double xi, double et, double ze, double dN[3][MAX_MESH_NODES]) const {
  double P[MAX_MESH_NODES], dP[3][MAX_MESH_NODES];
  terms(xi, et, ze, P, dP);
  const std::size_t n = terms_.size();
  for (int d = 0; d < 3; ++d)
    for (std::size_t i = 0; i < n; ++i) {
      double s = 0;
      for (std::size_t j = 0; j < n; ++j) s += dP[d][j] * coef_[j * n + i];
      dN[d][i] = s;
    }
}

std::vector<SpanningTerm> tensorTerms(int p, int dim) {
  std::vector<SpanningTerm> t;
  for (int c = 0; c <= (dim == 3 ? p : 0); ++c)
    for (int b = 0; b <= p; ++b)
      for (int a = 0; a <= p; ++a) t.push_back({a, b, c, 0});
  return t;
}

std::vector<SpanningTerm> serendipityHexahedronTerms() {
  std::vector<SpanningTerm> t;
  for (const SpanningTerm& m : tensorTerms(2, 3))
    if ((m.a == 2) + (m.b == 2) + (m.c == 2) <= 1) t.push_back(m);
  return t;
}

std::vector<SpanningTerm> prismTerms(int p, int q, bool serendipity) {
  std::vector<SpanningTerm> t;
  for (int c = 0; c <= q; ++c)
    for (int b = 0; b <= p; ++b)
      for (int a = 0; a + b <= p; ++a) t.push_back({a, b, c, 0});
  if (serendipity)
    for (int b = 0; b <= 1; ++b)
      for (int a = 0; a + b <= 1; ++a) t.push_back({a, b, 2, 0});
  return t;
}

std::vector<SpanningTerm> pyramidTerms(int nodes) {
  const int p = nodes == 5 ? 1 : 2;
  std::vector<SpanningTerm> t;
  for (int c = 0; c <= p; ++c)
    for (int b = 0; b + c <= p; ++b)
      for (int a = 0; a + b + c <= p; ++a) t.push_back({a, b, c, 0});
  t.push_back({1, 1, 0, 1});
  if (nodes >= 13) {
    t.push_back({2, 1, 0, 1});
    t.push_back({1, 2, 0, 1});
  }
  if (nodes == 14) t.push_back({2, 2, 0, 2});
  return t;
}
