#include "Element.h"

#include "QuadratureRule.h"
#include "Shape.h"

// The element operations are the inner loop of assembly: shape functions
// are evaluated through the kind's plain functions into stack arrays and the
// quadrature table is read in place, so no operation allocates. Every sum
// starts at 0.0 and runs in ascending index; the element arrays depend on
// that order bit for bit.

namespace {

// Jacobian J[i][j] = sum_k dN[i][k] * coord_j[k] over the first nDim
// coordinates, its inverse M and its signed determinant (1.0 for nDim 0,
// with J and M untouched).
double fillJacobian(int nDim, int Npe, const double* const coord[3],
                    const double dN[3][MAX_S], double J[3][3], double M[3][3]) {
  for (int i = 0; i < nDim; ++i)
    for (int j = 0; j < nDim; ++j) {
      double s = 0.0;
      for (int k = 0; k < Npe; ++k) s += dN[i][k] * coord[j][k];
      J[i][j] = s;
    }

  double det = 1.0;
  if (nDim == 1) {
    det = J[0][0];
    M[0][0] = 1 / det;
  } else if (nDim == 2) {
    det = J[0][0] * J[1][1] - J[0][1] * J[1][0];
    M[0][0] = J[1][1] / det;
    M[0][1] = -J[0][1] / det;
    M[1][0] = -J[1][0] / det;
    M[1][1] = J[0][0] / det;
  } else if (nDim == 3) {
    det = J[0][0] * (J[1][1] * J[2][2] - J[2][1] * J[1][2])
        - J[0][1] * (J[1][0] * J[2][2] - J[1][2] * J[2][0])
        + J[0][2] * (J[2][1] * J[1][0] - J[1][1] * J[2][0]);
    // Adjugate divided by the determinant.
    M[0][0] = (J[1][1] * J[2][2] - J[2][1] * J[1][2]) / det;
    M[0][1] = (J[2][1] * J[0][2] - J[2][2] * J[0][1]) / det;
    M[0][2] = (J[1][2] * J[0][1] - J[1][1] * J[0][2]) / det;
    M[1][0] = (J[1][2] * J[2][0] - J[2][2] * J[1][0]) / det;
    M[1][1] = (J[2][2] * J[0][0] - J[2][0] * J[0][2]) / det;
    M[1][2] = (J[0][2] * J[1][0] - J[1][2] * J[0][0]) / det;
    M[2][0] = (J[2][1] * J[1][0] - J[1][1] * J[2][0]) / det;
    M[2][1] = (J[2][0] * J[0][1] - J[2][1] * J[0][0]) / det;
    M[2][2] = (J[0][0] * J[1][1] - J[0][1] * J[1][0]) / det;
  }
  return det;
}

// The quadrature table of an element, or null for an unsupported code.
const QuadratureTable* elementRule(int nGauss, int typ) {
  return findClassicKind(typ) ? findQuadratureTable(nGauss, typ) : nullptr;
}

// Move the reference point to quadrature point ip; coordinates the element
// does not have keep their value.
void moveToPoint(const QuadratureTable& rule, int ip, int nDim,
                 double& u, double& v, double& w) {
  if (nDim >= 1) u = rule.xi(ip);
  if (nDim >= 2) v = rule.et(ip);
  if (nDim == 3) w = rule.ze(ip);
}

}  // namespace

Element::Element(int typ) : Npe(0), Type(typ), nDim(0), nGauss(0) {
  if (const ElementKind* kind = findClassicKind(typ)) {
    Npe = kind->Npe;
    nDim = kind->nDim;
    nGauss = kind->nGauss;
  }
}

double Element::jacobian(double xi, double et, double ze) {
  const ElementKind* kind = findClassicKind(Type);
  if (!kind) return 0.0;
  double dN[3][MAX_S];
  kind->dshape(xi, et, ze, dN);
  const double* const coord[3] = {xpts, ypts, zpts};
  return fillJacobian(nDim, Npe, coord, dN, jmat, imat);
}

double Element::tempMatrix(double xi, double et, double ze) {
  const ElementKind* kind = findClassicKind(Type);
  if (!kind) return 0.0;
  kind->shape(xi, et, ze, nmat);
  return jacobian(xi, et, ze);
}

double Element::tempDiffMatrix(double xi, double et, double ze) {
  const ElementKind* kind = findClassicKind(Type);
  if (!kind) return 0.0;
  double dN[3][MAX_S];
  kind->dshape(xi, et, ze, dN);
  const double* const coord[3] = {xpts, ypts, zpts};
  const double det = fillJacobian(nDim, Npe, coord, dN, jmat, imat);
  // Chain rule: physical gradient = inverse Jacobian times reference gradient.
  for (int i = 0; i < nDim; ++i)
    for (int k = 0; k < Npe; ++k) {
      double s = 0.0;
      for (int j = 0; j < nDim; ++j) s += imat[i][j] * dN[j][k];
      bmat[i][k] = s;
    }
  return det;
}

void Element::stiffnessMatrix() {
  const QuadratureTable* rule = elementRule(nGauss, Type);
  if (!rule) return;
  for (int i = 0; i < Npe; ++i)
    for (int j = 0; j < Npe; ++j) kmat[i][j] = 0.0;

  double u = 1.0, v = 1.0, w = 1.0;
  for (int ip = 0; ip < rule->n; ++ip) {
    moveToPoint(*rule, ip, nDim, u, v, w);
    const double det = tempDiffMatrix(u, v, w);
    const double dv = det * rule->weight(ip);
    // s(i, j) and s(j, i) are the same products in the same order, so the
    // lower triangle receives exactly the increments of the upper one.
    for (int i = 0; i < Npe; ++i)
      for (int j = i; j < Npe; ++j) {
        double s = 0.0;
        for (int k = 0; k < nDim; ++k) s += bmat[k][i] * bmat[k][j];
        kmat[i][j] += s * dv;
        kmat[j][i] = kmat[i][j];
      }
  }
}

void Element::massMatrix() {
  const QuadratureTable* rule = elementRule(nGauss, Type);
  if (!rule) return;
  for (int i = 0; i < Npe; ++i)
    for (int j = 0; j < Npe; ++j) mmat[i][j] = 0.0;

  double u = 1.0, v = 1.0, w = 1.0;
  for (int ip = 0; ip < rule->n; ++ip) {
    moveToPoint(*rule, ip, nDim, u, v, w);
    const double det = tempMatrix(u, v, w);
    const double dv = det * rule->weight(ip);
    for (int i = 0; i < Npe; ++i)
      for (int j = 0; j < Npe; ++j) mmat[i][j] += (nmat[i] * dv) * nmat[j];
  }
}

void Element::elementVector() {
  const QuadratureTable* rule = elementRule(nGauss, Type);
  if (!rule) return;
  const ElementKind* kind = findClassicKind(Type);
  for (int i = 0; i < Npe; ++i) evec[i] = 0.0;

  double u = 1.0, v = 1.0, w = 1.0;
  double N[MAX_S];
  for (int ip = 0; ip < rule->n; ++ip) {
    moveToPoint(*rule, ip, nDim, u, v, w);
    const double det = jacobian(u, v, w);
    const double dv = det * rule->weight(ip);
    kind->shape(u, v, w, N);
    for (int i = 0; i < Npe; ++i) evec[i] += dv * N[i];
  }
}
