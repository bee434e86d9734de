#pragma once
// The arithmetic of the maps in ElementGeometry.h, inline, for loops that
// fix the node count of a kind at compile time.

#include <cmath>

#include "fem/ElementGeometry.h"

namespace thermal {
namespace geometry {

// Rows of the Jacobian: t[d][k] = dx_k / dxi_d for d < dim.
template <int Count>
void tangents(const ElementNodes& nodes, int dim, const ShapeAt& s, double t[3][3]) {
  const int n = Count > 0 ? Count : nodes.count;
  for (int d = 0; d < dim; ++d) {
    double t0 = 0.0, t1 = 0.0, t2 = 0.0;
    for (int a = 0; a < n; ++a) {
      const double w = s.dN[d][a];
      t0 += w * nodes.x[a][0];
      t1 += w * nodes.x[a][1];
      t2 += w * nodes.x[a][2];
    }
    t[d][0] = t0;
    t[d][1] = t1;
    t[d][2] = t2;
  }
}

inline void cross(const double a[3], const double b[3], double c[3]) {
  c[0] = a[1] * b[2] - a[2] * b[1];
  c[1] = a[2] * b[0] - a[0] * b[2];
  c[2] = a[0] * b[1] - a[1] * b[0];
}

inline double length(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

inline double dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline void fillMeasure(int dim, const double t[3][3], PointGeometry& g) {
  g.orientation[0] = g.orientation[1] = g.orientation[2] = 0.0;
  switch (dim) {
    case 0:
      g.orientation[0] = 1.0;
      break;
    case 1:
      g.orientation[0] = t[0][0];
      g.orientation[1] = t[0][1];
      g.orientation[2] = t[0][2];
      break;
    case 2:
      cross(t[0], t[1], g.orientation);
      break;
    default: {
      double n[3];
      cross(t[1], t[2], n);
      g.orientation[0] = dot3(t[0], n);  // det J
    }
  }
  g.measure = dim == 3 ? std::fabs(g.orientation[0]) : length(g.orientation);
}

template <int Count>
void fillPosition(const ElementNodes& nodes, const ShapeAt& s, PointGeometry& g) {
  const int n = Count > 0 ? Count : nodes.count;
  double x0 = 0.0, x1 = 0.0, x2 = 0.0;
  for (int a = 0; a < n; ++a) {
    x0 += s.N[a] * nodes.x[a][0];
    x1 += s.N[a] * nodes.x[a][1];
    x2 += s.N[a] * nodes.x[a][2];
  }
  g.x[0] = x0;
  g.x[1] = x1;
  g.x[2] = x2;
}

// P with grad N_a = sum_d P[d] dN_a/dxi_d: the columns of the pseudo-inverse
// J^T (J J^T)^-1 (the inverse of J for a volume). False where J J^T is
// singular.
inline bool pseudoInverse(int dim, const double t[3][3], double P[3][3]) {
  if (dim == 1) {
    const double g = dot3(t[0], t[0]);
    if (g == 0.0) return false;
    for (int k = 0; k < 3; ++k) P[0][k] = t[0][k] / g;
    return true;
  }
  if (dim == 2) {
    const double g00 = dot3(t[0], t[0]), g01 = dot3(t[0], t[1]), g11 = dot3(t[1], t[1]);
    const double det = g00 * g11 - g01 * g01;
    if (!(det > 0.0)) return false;
    const double i00 = g11 / det, i01 = -g01 / det, i11 = g00 / det;
    for (int k = 0; k < 3; ++k) {
      P[0][k] = i00 * t[0][k] + i01 * t[1][k];
      P[1][k] = i01 * t[0][k] + i11 * t[1][k];
    }
    return true;
  }
  // Volume: the rows of J^-T are the dual basis (t1 x t2, t2 x t0, t0 x t1) / det.
  double c0[3], c1[3], c2[3];
  cross(t[1], t[2], c0);
  cross(t[2], t[0], c1);
  cross(t[0], t[1], c2);
  const double det = dot3(t[0], c0);
  if (det == 0.0) return false;
  for (int k = 0; k < 3; ++k) {
    P[0][k] = c0[k] / det;
    P[1][k] = c1[k] / det;
    P[2][k] = c2[k] / det;
  }
  return true;
}

// The maps of ElementGeometry.h with the node count Count fixed at compile
// time (> 0: the loops unrolled for one kind) or taken from the nodes (0);
// every Count makes the same sums in the same order, so the same bits.
template <int Count>
bool mapWithInverse(const ElementNodes& nodes, int dim, const ShapeAt& s, PointGeometry& g, double P[3][3]) {
  double t[3][3];
  tangents<Count>(nodes, dim, s, t);
  fillPosition<Count>(nodes, s, g);
  fillMeasure(dim, t, g);
  return dim > 0 && g.measure > 0.0 && pseudoInverse(dim, t, P);
}

template <int Count>
void mapWithGradients(const ElementNodes& nodes, int dim, const ShapeAt& s, PointGeometry& g) {
  const int n = Count > 0 ? Count : nodes.count;
  double P[3][3];
  const bool regular = mapWithInverse<Count>(nodes, dim, s, g, P);
  for (int k = 0; k < 3; ++k)
    for (int a = 0; a < n; ++a) {
      double v = 0.0;
      if (regular)
        for (int d = 0; d < dim; ++d) v += P[d][k] * s.dN[d][a];
      g.grad[k][a] = v;
    }
}

}  // namespace geometry
}  // namespace thermal
