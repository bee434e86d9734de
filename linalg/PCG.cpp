#include "PCG.h"

#include <cmath>
#include <iostream>
#include <memory>

#include "SLAF.h"

namespace linalg {

namespace {

// Passes between two true-residual checks in pcg.
const int CHECK_PERIOD = 100;

// A work vector of n doubles (none when n <= 0), released on every return.
std::unique_ptr<double[]> workVector(const int n) {
  return std::unique_ptr<double[]>(new double[n > 0 ? n : 0]);
}

// res = b - A x; returns the norm of res. One pass over the matrix that
// forms each row product, each b[i] - s and the sum of squares exactly as
// matrixVectorProduct followed by error would.
double initialResidual(const int* r, const int* c, const double* v,
                       const double* x, const double* b, double* res,
                       const int n) {
  double e = 0.0;
  for (int i = 0; i < n; ++i) {
    const double t = b[i] - rowProduct(r, c, v, x, i);
    res[i] = t;
    e += t * t;
  }
  return std::sqrt(e);
}

// y = A p; returns the sum of y[i] * p[i], taken in ascending i as each y[i]
// is produced.
double productAndDot(const int* r, const int* c, const double* v,
                     const double* p, double* y, const int n) {
  double d = 0.0;
  for (int i = 0; i < n; ++i) {
    y[i] = rowProduct(r, c, v, p, i);
    d += y[i] * p[i];
  }
  return d;
}

// Sum of t, stored by position, taken in ascending equation order: the
// order in which pcg sums the same terms.
double sumInEquationOrder(const double* t, const int* pos, const int n) {
  double d = 0.0;
  for (int i = 0; i < n; ++i) d += t[pos[i]];
  return d;
}

// Norm of b - A x with x by position and b in equation order: each square
// as error forms it, summed in equation order. When res is given it
// receives b - A x by position (the initial residual of pcgOrdered).
double orderedError(const int* r, const int* c, const double* v,
                    const int* old, const int* pos, const double* x,
                    const double* b, double* t, double* res, const int n) {
  for (int k = 0; k < n; ++k) {
    const double d = b[old[k]] - rowProduct(r, c, v, x, k);
    if (res) res[k] = d;
    t[k] = d * d;
  }
  return std::sqrt(sumInEquationOrder(t, pos, n));
}

void printError(const double err) {
  std::cout << "error: " << err << std::endl;
}

}  // namespace

int pcg(const int* r, const int* c, const double* v, double* x, const double* b,
        const int n, const double tol, const int max_iter) {
  std::unique_ptr<double[]> res_ = workVector(n);
  double* res = res_.get();
  double err = initialResidual(r, c, v, x, b, res, n);
  if (tol > err) return 1;

  std::unique_ptr<double[]> z_ = workVector(n), p_ = workVector(n);
  double* z = z_.get();
  double* p = p_.get();
  // zr holds z·res for the current z and res. Step 1 of a pass needs exactly
  // that sum, so it is taken once where z is set and carried into the pass.
  double zr = 0.0;
  for (int i = 0; i < n; ++i) {
    z[i] = res[i];  // z = res (identity preconditioner)
    p[i] = z[i];    // p = z
    zr += z[i] * res[i];
  }

  int iter = 0;
  int inner_iter = 0;
  while (iter < max_iter && err > tol) {
    const double alpha1 = zr;  // alpha1 = z·res
    if (alpha1 == 0.0) break;  // residual exactly zero: no direction left
    const double alpha2 = productAndDot(r, c, v, p, z, n);  // z = A p, z·p
    const double alpha = alpha1 / alpha2;
    zr = 0.0;
    for (int i = 0; i < n; ++i) {
      x[i] += alpha * p[i];    // x = x + alpha p
      res[i] -= alpha * z[i];  // res = res - alpha A p
      z[i] = res[i];           // z = res (identity preconditioner)
      zr += z[i] * res[i];
    }
    const double beta = -zr / alpha1;
    for (int i = 0; i < n; ++i) p[i] = z[i] - beta * p[i];  // p = z - beta p

    if (inner_iter == CHECK_PERIOD) {
      err = error(r, c, v, x, b, n);
      printError(err);
      inner_iter = 1;
    } else {
      ++inner_iter;
    }
    ++iter;
  }
  return iter;
}

int pcg2(const int* r, const int* c, const double* v, double* x,
         const double* b, const int n, const double tol, const int max_iter) {
  std::unique_ptr<double[]> res_ = workVector(n);
  double* res = res_.get();
  double err = initialResidual(r, c, v, x, b, res, n);
  if (tol > err) return 1;

  std::unique_ptr<double[]> w_ = workVector(n), p_ = workVector(n);
  double* w = w_.get();
  double* p = p_.get();
  int iter = 0;
  int inner_iter = 0;
  double gammai = 1.0;
  while (iter < max_iter && err > tol) {
    double gammai1 = 0.0;
    for (int i = 0; i < n; ++i) {
      w[i] = res[i];  // w = res (identity preconditioner)
      gammai1 += res[i] * w[i];
    }
    if (gammai1 == 0.0) break;  // residual exactly zero: no direction left

    if (iter == 0) {
      for (int i = 0; i < n; ++i) p[i] = w[i];  // p = w
    } else {
      const double rg = gammai1 / gammai;
      for (int i = 0; i < n; ++i) p[i] = w[i] + rg * p[i];  // p = w + rg p
    }
    const double beta = productAndDot(r, c, v, p, w, n);  // w = A p, p·w
    const double alpha = gammai1 / beta;
    for (int i = 0; i < n; ++i) {
      x[i] += alpha * p[i];    // x = x + alpha p
      res[i] -= alpha * w[i];  // res = res - alpha A p
    }

    if (inner_iter == 1) {
      err = error(r, c, v, x, b, n);
      printError(err);
      inner_iter = 0;
    }
    ++inner_iter;
    ++iter;
    gammai = gammai1;
  }
  return iter;
}

// The passes of pcg with every vector by position. A dot product stores its
// products by position in a sweep over the rows and sums them through pos;
// the element-wise steps are independent per row and run by position.
int pcgOrdered(const int* r, const int* c, const double* v, const int* old,
               const int* pos, double* xe, const double* b, const int n,
               const double tol, const int max_iter) {
  std::unique_ptr<double[]> x_ = workVector(n), res_ = workVector(n),
                            t_ = workVector(n);
  double* x = x_.get();
  double* res = res_.get();
  double* t = t_.get();
  for (int k = 0; k < n; ++k) x[k] = xe[old[k]];
  double err = orderedError(r, c, v, old, pos, x, b, t, res, n);
  if (tol > err) return 1;  // x left as it came

  std::unique_ptr<double[]> z_ = workVector(n), p_ = workVector(n);
  double* z = z_.get();
  double* p = p_.get();
  for (int k = 0; k < n; ++k) {
    z[k] = res[k];  // z = res (identity preconditioner)
    p[k] = z[k];    // p = z
    t[k] = z[k] * res[k];
  }
  double zr = sumInEquationOrder(t, pos, n);

  int iter = 0;
  int inner_iter = 0;
  while (iter < max_iter && err > tol) {
    const double alpha1 = zr;  // alpha1 = z·res
    if (alpha1 == 0.0) break;  // residual exactly zero: no direction left
    for (int k = 0; k < n; ++k) {  // z = A p, products of z·p
      z[k] = rowProduct(r, c, v, p, k);
      t[k] = z[k] * p[k];
    }
    const double alpha2 = sumInEquationOrder(t, pos, n);
    const double alpha = alpha1 / alpha2;
    for (int k = 0; k < n; ++k) {
      x[k] += alpha * p[k];    // x = x + alpha p
      res[k] -= alpha * z[k];  // res = res - alpha A p
      z[k] = res[k];           // z = res (identity preconditioner)
      t[k] = z[k] * res[k];
    }
    zr = sumInEquationOrder(t, pos, n);
    const double beta = -zr / alpha1;
    for (int k = 0; k < n; ++k) p[k] = z[k] - beta * p[k];  // p = z - beta p

    if (inner_iter == CHECK_PERIOD) {
      err = orderedError(r, c, v, old, pos, x, b, t, nullptr, n);
      printError(err);
      inner_iter = 1;
    } else {
      ++inner_iter;
    }
    ++iter;
  }
  for (int k = 0; k < n; ++k) xe[old[k]] = x[k];
  return iter;
}

}  // namespace linalg
