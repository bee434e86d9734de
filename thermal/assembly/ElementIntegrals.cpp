#include "assembly/ElementIntegrals.h"

#include <algorithm>

#include "fem/ElementGeometryMaps.h"

namespace thermal {

ReferenceTables::ReferenceTables() : conduction_(ELEMENT_CODE_LIMIT, nullptr), full_(ELEMENT_CODE_LIMIT, nullptr) {
  // every supported kind, two rules each: store_ never reallocates after this
  store_.reserve(2 * static_cast<std::size_t>(N_ELEMENT_KINDS));
  for (int k = 0; k < N_ELEMENT_KINDS; ++k) {
    const ElementKind& kind = ELEMENT_KINDS[k];
    const int stiff = stiffnessDegree(kind), mass = massDegree(kind);
    store_.emplace_back(kind.code, stiff);
    conduction_[static_cast<std::size_t>(kind.code)] = &store_.back();
    store_.emplace_back(kind.code, std::max(stiff, mass));
    full_[static_cast<std::size_t>(kind.code)] = &store_.back();
  }
}

namespace {

void clear(LocalMatrix& A, int n) {
  A.n = n;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) A.a[i][j] = 0.0;
}

void clear(LocalVector& F, int n) {
  F.n = n;
  for (int i = 0; i < n; ++i) F.f[i] = 0.0;
}

// The upper triangle copied to the lower: the element matrix is symmetric
// to the bit.
void mirror(LocalMatrix& A) {
  for (int i = 0; i < A.n; ++i)
    for (int j = 0; j < i; ++j) A.a[i][j] = A.a[j][i];
}

// a_ij += c N_i N_j on the upper triangle.
void addMass(const double* N, int n, double c, LocalMatrix& A) {
  for (int i = 0; i < n; ++i) {
    const double ci = c * N[i];
    for (int j = i; j < n; ++j) A.a[i][j] += ci * N[j];
  }
}

// body(w, g, s) at every quadrature point of ref: w the point's weight
// times the measure, g its geometry (position and measure) and s the shapes
// there.
template <class Body>
void forEachPoint(const ElementNodes& nodes, const ReferenceElement& ref, Body body) {
  PointGeometry g;
  for (int q = 0; q < ref.pointCount(); ++q) {
    const ShapeAt& s = ref.at(q);
    mapPoint(nodes, ref.dim(), s, g);
    body(ref.weight(q) * g.measure, g, s);
  }
}

}  // namespace

namespace {

// cellMatrix on one rule; Count: the node count fixed at compile time (the
// loops unrolled) or 0 for any (the same bits either way).
template <int Count>
void cellMatrixOn(const ElementNodes& nodes, const ReferenceElement& ref, const Material& material,
                  const MatrixTerms& terms, LocalMatrix& A) {
  const int n = Count > 0 ? Count : ref.nodeCount();
  clear(A, n);
  PointGeometry g;
  for (int q = 0; q < ref.pointCount(); ++q) {
    const ShapeAt& s = ref.at(q);
    geometry::mapWithGradients<Count>(nodes, ref.dim(), s, g);
    const double w = ref.weight(q) * g.measure;
    if (terms.stiffness != 0.0) {
      const double ck = w * terms.stiffness * material.conductivity(g.x[0], g.x[1], g.x[2], terms.stiffnessTime);
      for (int i = 0; i < n; ++i) {
        const double gx = ck * g.grad[0][i], gy = ck * g.grad[1][i], gz = ck * g.grad[2][i];
        for (int j = i; j < n; ++j) A.a[i][j] += gx * g.grad[0][j] + gy * g.grad[1][j] + gz * g.grad[2][j];
      }
    }
    if (terms.mass != 0.0) {
      const double x = g.x[0], y = g.x[1], z = g.x[2], t = terms.massTime;
      const double rhoC = material.density(x, y, z, t) * material.capacity(x, y, z, t);
      addMass(s.N, n, w * terms.mass * rhoC, A);
    }
  }
  mirror(A);
}

}  // namespace

void cellMatrix(const ElementNodes& nodes, const ReferenceTables& tables, int code, const Material& material,
                const MatrixTerms& terms, LocalMatrix& A) {
  const ReferenceElement& ref = terms.mass != 0.0 ? tables.full(code) : tables.conduction(code);
  switch (ref.nodeCount()) {  // the first-order kinds
    case 3: return cellMatrixOn<3>(nodes, ref, material, terms, A);
    case 4: return cellMatrixOn<4>(nodes, ref, material, terms, A);
    case 6: return cellMatrixOn<6>(nodes, ref, material, terms, A);
    case 8: return cellMatrixOn<8>(nodes, ref, material, terms, A);
    default: return cellMatrixOn<0>(nodes, ref, material, terms, A);
  }
}

void cellSourceLoad(const ElementNodes& nodes, const ReferenceElement& ref, const std::vector<const Source*>& sources,
                    double t, LocalVector& F) {
  const int n = ref.nodeCount();
  clear(F, n);
  forEachPoint(nodes, ref, [&](double w, const PointGeometry& g, const ShapeAt& s) {
    double Q = 0.0;
    for (const Source* src : sources) Q += src->value(g.x[0], g.x[1], g.x[2], t);
    const double c = w * Q;
    for (int i = 0; i < n; ++i) F.f[i] += c * s.N[i];
  });
}

void convectionMatrix(const ElementNodes& nodes, const ReferenceElement& ref, const BoundaryCondition& bc,
                      double weight, double t, LocalMatrix& A) {
  const int n = ref.nodeCount();
  clear(A, n);
  forEachPoint(nodes, ref, [&](double w, const PointGeometry& g, const ShapeAt& s) {
    addMass(s.N, n, w * weight * bc.value(g.x[0], g.x[1], g.x[2], t), A);
  });
  mirror(A);
}

namespace {

// F = int c(x) N_i over a piece.
template <class Coefficient>
void boundaryLoad(const ElementNodes& nodes, const ReferenceElement& ref, double t, Coefficient c, LocalVector& F) {
  const int n = ref.nodeCount();
  clear(F, n);
  forEachPoint(nodes, ref, [&](double w, const PointGeometry& g, const ShapeAt& s) {
    const double wc = w * c(g.x, t);
    for (int i = 0; i < n; ++i) F.f[i] += wc * s.N[i];
  });
}

}  // namespace

void fluxLoad(const ElementNodes& nodes, const ReferenceElement& ref, const BoundaryCondition& bc, double t,
              LocalVector& F) {
  boundaryLoad(nodes, ref, t, [&](const double* x, double time) { return bc.value(x[0], x[1], x[2], time); }, F);
}

void convectionLoad(const ElementNodes& nodes, const ReferenceElement& ref, const BoundaryCondition& bc, double t,
                    LocalVector& F) {
  boundaryLoad(
      nodes, ref, t,
      [&](const double* x, double time) {
        return bc.value(x[0], x[1], x[2], time) * bc.ambient(x[0], x[1], x[2], time);
      },
      F);
}

namespace {

// The sum over the quadrature points of term(w, g, s), w the point's weight
// times the measure, g its geometry and s the shapes there: term returns the
// whole summand, so that each integral keeps its own order of products.
template <class Term>
double integrate(const ElementNodes& nodes, const ReferenceElement& ref, Term term) {
  double sum = 0.0;
  forEachPoint(nodes, ref, [&](double w, const PointGeometry& g, const ShapeAt& s) { sum += term(w, g, s); });
  return sum;
}

// sum_a N_a u_a at one point.
double valueAt(const ShapeAt& s, int n, const double* u) {
  double uq = 0.0;
  for (int a = 0; a < n; ++a) uq += s.N[a] * u[a];
  return uq;
}

}  // namespace

double cellCapacityIntegral(const ElementNodes& nodes, const ReferenceElement& ref, const Material& material,
                            double t, const double* u) {
  return integrate(nodes, ref, [&](double w, const PointGeometry& g, const ShapeAt& s) {
    const double uq = valueAt(s, nodes.count, u);
    const double rhoC = material.density(g.x[0], g.x[1], g.x[2], t) * material.capacity(g.x[0], g.x[1], g.x[2], t);
    return w * rhoC * uq;
  });
}

double cellSourceIntegral(const ElementNodes& nodes, const ReferenceElement& ref,
                          const std::vector<const Source*>& sources, double t) {
  return integrate(nodes, ref, [&](double w, const PointGeometry& g, const ShapeAt&) {
    double Q = 0.0;
    for (const Source* src : sources) Q += src->value(g.x[0], g.x[1], g.x[2], t);
    return w * Q;
  });
}

double fluxIntegral(const ElementNodes& nodes, const ReferenceElement& ref, const BoundaryCondition& bc, double t) {
  return integrate(nodes, ref, [&](double w, const PointGeometry& g, const ShapeAt&) {
    return w * bc.value(g.x[0], g.x[1], g.x[2], t);
  });
}

double convectionIntegral(const ElementNodes& nodes, const ReferenceElement& ref, const BoundaryCondition& bc,
                          double t, const double* T) {
  return integrate(nodes, ref, [&](double w, const PointGeometry& g, const ShapeAt& s) {
    const double Tq = valueAt(s, nodes.count, T);
    const double x = g.x[0], y = g.x[1], z = g.x[2];
    return w * bc.value(x, y, z, t) * (bc.ambient(x, y, z, t) - Tq);
  });
}

}  // namespace thermal
