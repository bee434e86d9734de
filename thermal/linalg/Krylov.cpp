#include "linalg/Krylov.h"

#include <cmath>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "core/Interruption.h"
#include "linalg/ParallelBlocks.h"
#include "linalg/VectorOps.h"

namespace thermal {

namespace {

using Vec = std::vector<double>;

std::string describe(const char* what, double value, int iteration) {
  std::ostringstream s;
  s << what << " = " << value << " at iteration " << iteration;
  return s.str();
}

// The result from ||b - A x|| already computed at the final x.
SolveResult finishWith(double trueNorm, double bnorm, int iterations, double rtol, SolveStatus status,
                       std::string reason) {
  SolveResult result;
  result.iterations = iterations;
  result.relativeResidual = trueNorm / bnorm;
  result.status = status;
  result.converged = status == SolveStatus::Converged && result.relativeResidual <= rtol;
  if (status == SolveStatus::Converged && !result.converged) {
    result.status = SolveStatus::IterationLimit;
    reason = "the recomputed residual is above the tolerance";
  }
  result.reason = std::move(reason);
  return result;
}

// ||r|| with r = b - A x, in one pass (the bits of residual() and norm2()).
double residualNorm(const CsrMatrix& A, const double* b, const double* x, double* r) {
  return std::sqrt(blockedSum(A.n, [&](std::int64_t i) {
    r[i] = b[i] - rowTimes(A, static_cast<std::int32_t>(i), x);
    return r[i] * r[i];
  }));
}

SolveResult finish(const CsrMatrix& A, const double* b, const double* x, double bnorm, int iterations,
                   double rtol, SolveStatus status, std::string reason) {
  Vec r(static_cast<std::size_t>(A.n));
  return finishWith(residualNorm(A, b, x, r.data()), bnorm, iterations, rtol, status, std::move(reason));
}

// A work vector of n entries left unset: each is written by a threaded
// kernel before it is read, so zeroing it first (on one thread) would only
// add a pass.
std::unique_ptr<double[]> workVector(std::int64_t n) {
  return std::unique_ptr<double[]>(new double[static_cast<std::size_t>(n > 0 ? n : 1)]);
}

SolveResult zeroRightHandSide(std::int64_t n, double* x) {
  parallelFor(n, [x](std::int64_t i) { x[i] = 0.0; });
  SolveResult result;
  result.converged = true;
  return result;
}

SolveResult badRightHandSide(double bnorm) {
  SolveResult result;
  result.relativeResidual = bnorm;
  result.status = SolveStatus::Breakdown;
  result.reason = "the right-hand side holds a NaN or infinity";
  return result;
}

// ||b||, or the result at once when b is zero (x = 0) or not finite.
std::optional<SolveResult> checkRightHandSide(std::int64_t n, const double* b, double* x, double& bnorm) {
  bnorm = norm2(n, b);
  if (bnorm == 0.0) return zeroRightHandSide(n, x);
  if (!std::isfinite(bnorm)) return badRightHandSide(bnorm);
  return std::nullopt;
}

std::string limitReason(int maxIter) {
  return "no convergence within " + std::to_string(maxIter) + " iterations";
}

}  // namespace

SolveResult solveCg(const CsrMatrix& A, const double* b, double* x, const Preconditioner& M,
                    const SolveOptions& opt) {
  const std::int64_t n = A.n;
  double bnorm = 0.0;
  if (const std::optional<SolveResult> early = checkRightHandSide(n, b, x, bnorm)) return *early;
  const double target = opt.rtol * bnorm;

  const std::unique_ptr<double[]> rv = workVector(n), zv = workVector(n), pv = workVector(n), Apv = workVector(n);
  double* r = rv.get();
  double* z = zv.get();
  double* p = pv.get();
  double* Ap = Apv.get();
  // x = x + pending p is left to the next pass over p (the same bits as
  // adding it at once): settle() adds it wherever x is read.
  int it = 0;
  double pending = 0.0;
  const auto settle = [&] {
    if (pending != 0.0) axpy(n, pending, p, x);
    pending = 0.0;
  };
  const auto stop = [&](SolveStatus status, std::string reason) {
    settle();
    return finishWith(residualNorm(A, b, x, r), bnorm, it, opt.rtol, status, std::move(reason));
  };
  double rnorm = residualNorm(A, b, x, r);  // r = b - A x
  bool restart = true;
  double rz = 0.0;
  while (true) {
    try {
      interruption::throwIfStopRequested();  // a safe point between iterations
    } catch (...) {
      settle();
      throw;
    }
    if (!std::isfinite(rnorm)) return stop(SolveStatus::Breakdown, describe("||r||", rnorm, it));
    if (rnorm <= target) {
      // The recursive residual may drift from the true one: check, and go
      // on from the true residual if it is not below the target yet. The
      // true residual at the final x is the one reported.
      settle();
      rnorm = residualNorm(A, b, x, r);
      if (rnorm <= target || it >= opt.maxIter)
        return finishWith(rnorm, bnorm, it, opt.rtol, SolveStatus::Converged, "");
      restart = true;
    }
    if (it >= opt.maxIter) return stop(SolveStatus::IterationLimit, limitReason(opt.maxIter));

    const double* Az = nullptr;  // A z, when the preconditioner gives it
    const double rzNew = M.applyDotProduct(A, r, z, n, Az);  // z = M^{-1} r, and r . z
    if (!(rzNew > 0.0)) return stop(SolveStatus::Breakdown, describe("r.z", rzNew, it));
    const double beta = restart ? 0.0 : rzNew / rz;
    const double alphaOld = pending;
    pending = 0.0;
    rz = rzNew;
    double pAp = 0.0;
    if (Az) {
      // x = x + alpha_old p, p = z + beta p, Ap = A z + beta Ap (A p
      // without a pass over A), and p . Ap
      pAp = blockedSum(n, [&](std::int64_t i) {
        if (alphaOld != 0.0) x[i] += alphaOld * p[i];
        p[i] = restart ? z[i] : z[i] + beta * p[i];
        Ap[i] = restart ? Az[i] : Az[i] + beta * Ap[i];
        return p[i] * Ap[i];
      });
    } else {
      parallelFor(n, [=](std::int64_t i) {  // x = x + alpha_old p, p = z + beta p
        if (alphaOld != 0.0) x[i] += alphaOld * p[i];
        p[i] = restart ? z[i] : z[i] + beta * p[i];
      });
      pAp = blockedSum(n, [&](std::int64_t i) {  // Ap = A p, and p . Ap
        Ap[i] = rowTimes(A, static_cast<std::int32_t>(i), p);
        return p[i] * Ap[i];
      });
    }
    restart = false;
    ++it;
    if (!(pAp > 0.0)) return stop(SolveStatus::Breakdown, describe("p.Ap", pAp, it));
    const double alpha = rz / pAp;
    const double rr = blockedSum(n, [&](std::int64_t i) {
      r[i] -= alpha * Ap[i];  // r = r - alpha A p (x = x + alpha p pending)
      return r[i] * r[i];
    });
    pending = alpha;
    rnorm = std::sqrt(rr);
  }
}

SolveResult solveBiCgStab(const CsrMatrix& A, const double* b, double* x, const Preconditioner& M,
                          const SolveOptions& opt) {
  const std::int64_t n = A.n;
  double bnorm = 0.0;
  if (const std::optional<SolveResult> early = checkRightHandSide(n, b, x, bnorm)) return *early;
  const double target = opt.rtol * bnorm;

  Vec r(n), rHat(n), p(n, 0.0), v(n, 0.0), pHat(n), s(n), sHat(n), t(n);
  residual(A, b, x, r.data());  // r = b - A x
  rHat = r;
  double rho = 1.0, alpha = 1.0, omega = 1.0;
  double rnorm = norm2(r);
  int it = 0;
  while (true) {
    interruption::throwIfStopRequested();  // a safe point between iterations
    if (!std::isfinite(rnorm))
      return finish(A, b, x, bnorm, it, opt.rtol, SolveStatus::Breakdown, describe("||r||", rnorm, it));
    if (rnorm <= target) return finish(A, b, x, bnorm, it, opt.rtol, SolveStatus::Converged, "");
    if (it >= opt.maxIter)
      return finish(A, b, x, bnorm, it, opt.rtol, SolveStatus::IterationLimit, limitReason(opt.maxIter));
    ++it;

    const double rhoNew = dot(rHat, r);
    if (rhoNew == 0.0 || !std::isfinite(rhoNew))
      return finish(A, b, x, bnorm, it, opt.rtol, SolveStatus::Breakdown, describe("rHat.r", rhoNew, it));
    const double beta = (rhoNew / rho) * (alpha / omega);
    parallelFor(n, [&](std::int64_t i) { p[i] = r[i] + beta * (p[i] - omega * v[i]); });  // p = r + beta (p - omega v)
    M.apply(p.data(), pHat.data());  // pHat = M^{-1} p
    spmv(A, pHat, v);                // v = A pHat
    const double rHatV = dot(rHat, v);
    if (rHatV == 0.0 || !std::isfinite(rHatV))
      return finish(A, b, x, bnorm, it, opt.rtol, SolveStatus::Breakdown, describe("rHat.v", rHatV, it));
    alpha = rhoNew / rHatV;
    const double ss = blockedSum(n, [&](std::int64_t i) {
      s[i] = r[i] - alpha * v[i];  // s = r - alpha v
      return s[i] * s[i];
    });
    if (std::sqrt(ss) <= target) {
      axpy(n, alpha, pHat.data(), x);  // x = x + alpha pHat
      return finish(A, b, x, bnorm, it, opt.rtol, SolveStatus::Converged, "");
    }
    M.apply(s.data(), sHat.data());  // sHat = M^{-1} s
    spmv(A, sHat, t);                // t = A sHat
    const double tt = dot(t, t);
    const double ts = dot(t, s);
    omega = tt > 0.0 ? ts / tt : 0.0;
    const double rr = blockedSum(n, [&](std::int64_t i) {
      x[i] += alpha * pHat[i] + omega * sHat[i];  // x = x + alpha pHat + omega sHat
      r[i] = s[i] - omega * t[i];                 // r = s - omega t
      return r[i] * r[i];
    });
    rnorm = std::sqrt(rr);
    if (omega == 0.0 && rnorm > target)
      return finish(A, b, x, bnorm, it, opt.rtol, SolveStatus::Breakdown, describe("omega", omega, it));
    rho = rhoNew;
  }
}

}  // namespace thermal
