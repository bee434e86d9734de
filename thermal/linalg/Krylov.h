#pragma once
// Krylov solvers over a CSR matrix and a preconditioner. They report, not
// print: the caller logs the result and decides what a failure means.

#include <string>

#include "linalg/CsrMatrix.h"
#include "linalg/Preconditioner.h"

namespace thermal {

struct SolveOptions {
  double rtol = 1e-10;  // stop when ||b - A x|| <= rtol ||b||
  int maxIter = 1000;   // iteration limit
};

enum class SolveStatus {
  Converged,
  IterationLimit,  // maxIter iterations without reaching rtol
  Breakdown,       // a zero or negative curvature, or a NaN
};

struct SolveResult {
  int iterations = 0;
  double relativeResidual = 0.0;  // ||b - A x|| / ||b||, recomputed from x at the end
  bool converged = false;
  SolveStatus status = SolveStatus::Converged;
  std::string reason;  // empty when converged, else what happened and when
};

// Both solvers throw StopRequest between iterations once a signal asked the
// run to stop (core/Interruption.h).

// Preconditioned conjugate gradients for a symmetric positive definite A
// and a symmetric positive definite M.
//   b: right-hand side, n entries
//   x: on entry the initial guess, on return the last iterate (0 when b = 0)
SolveResult solveCg(const CsrMatrix& A, const double* b, double* x, const Preconditioner& M,
                    const SolveOptions& opt);

// Right-preconditioned BiCGStab for a general nonsingular A (Newton
// Jacobians); same arguments as solveCg.
SolveResult solveBiCgStab(const CsrMatrix& A, const double* b, double* x, const Preconditioner& M,
                          const SolveOptions& opt);

}  // namespace thermal
