#include "assembly/SystemBackend.h"

#include <cmath>
#include <string>

#include "linalg/Amg.h"
#include "linalg/Preconditioner.h"
#include "linalg/VectorOps.h"

namespace thermal {
namespace {

// Right-preconditioned BiCGStab (van der Vorst) with the operator apply.
template <class Apply>
SolveResult solveBiCgStabWith(const Apply& apply, const Preconditioner& M, const std::vector<double>& b,
                              std::vector<double>& x, const SolveOptions& options) {
  const std::size_t un = b.size();
  SolveResult result;
  const double bNorm = norm2(b);
  if (bNorm == 0.0) {
    x.assign(un, 0.0);
    return result;
  }
  std::vector<double> r(un), r0, p(un, 0.0), v(un, 0.0), ph(un), s(un), sh(un), t(un);
  apply(x, r);
  for (std::size_t i = 0; i < un; ++i) r[i] = b[i] - r[i];  // r = b - A x
  r0 = r;
  double rho = 1.0, alpha = 1.0, omega = 1.0;
  auto finish = [&](SolveStatus status, const std::string& why) {
    apply(x, t);
    for (std::size_t i = 0; i < un; ++i) t[i] = b[i] - t[i];
    result.relativeResidual = norm2(t) / bNorm;
    result.status = status;
    result.converged = status == SolveStatus::Converged;
    result.reason = why;
    return result;
  };
  for (int it = 1; it <= options.maxIter; ++it) {
    result.iterations = it;
    const double rhoNew = dot(r0, r);  // rho = (r0, r)
    if (rhoNew == 0.0 || !std::isfinite(rhoNew)) return finish(SolveStatus::Breakdown, "(r0, r) = 0");
    const double beta = (rhoNew / rho) * (alpha / omega);
    for (std::size_t i = 0; i < un; ++i) p[i] = r[i] + beta * (p[i] - omega * v[i]);  // p = r + beta (p - omega v)
    M.apply(p.data(), ph.data());                                                     // ph = M^-1 p
    apply(ph, v);                                                                     // v = A ph
    const double r0v = dot(r0, v);
    if (r0v == 0.0 || !std::isfinite(r0v)) return finish(SolveStatus::Breakdown, "(r0, v) = 0");
    alpha = rhoNew / r0v;
    for (std::size_t i = 0; i < un; ++i) s[i] = r[i] - alpha * v[i];  // s = r - alpha v
    if (norm2(s) <= options.rtol * bNorm) {
      axpy(alpha, ph, x);  // x = x + alpha ph
      return finish(SolveStatus::Converged, "");
    }
    M.apply(s.data(), sh.data());  // sh = M^-1 s
    apply(sh, t);                  // t = A sh
    const double tt = dot(t, t);
    if (tt == 0.0 || !std::isfinite(tt)) return finish(SolveStatus::Breakdown, "(t, t) = 0");
    omega = dot(t, s) / tt;
    for (std::size_t i = 0; i < un; ++i) x[i] += alpha * ph[i] + omega * sh[i];  // x = x + alpha ph + omega sh
    for (std::size_t i = 0; i < un; ++i) r[i] = s[i] - omega * t[i];             // r = s - omega t
    rho = rhoNew;
    if (norm2(r) <= options.rtol * bNorm) return finish(SolveStatus::Converged, "");
    if (omega == 0.0) return finish(SolveStatus::Breakdown, "omega = 0");
  }
  return finish(SolveStatus::IterationLimit, "iteration limit");
}

class SerialBackend final : public SystemBackend {
public:
  SerialBackend(SolverSettings::Method method, const AmgOptions& amg) : method_(method), amg_(amg) {}

  void bind(const SystemLayout&) override {}
  bool empty(const CsrMatrix& A) const override { return A.n == 0; }

  void buildPreconditioner(const CsrMatrix& A) override {
    preconditioner_.reset();  // the new one may take its memory
    switch (method_) {
      case SolverSettings::Method::Jacobi:
        preconditioner_ = std::make_unique<JacobiPreconditioner>(A);
        return;
      case SolverSettings::Method::Cg:
        preconditioner_ = std::make_unique<IdentityPreconditioner>(A.n);
        return;
      case SolverSettings::Method::Amg:
        break;
    }
    preconditioner_ = std::make_unique<AmgPreconditioner>(A, amg_);
  }
  void releasePreconditioner() override { preconditioner_.reset(); }
  bool hasPreconditioner() const override { return preconditioner_ != nullptr; }
  std::size_t preconditionerBytes() const override { return preconditioner_ ? preconditioner_->bytes() : 0; }

  SolveResult solve(const CsrMatrix& A, const std::vector<double>& b, std::vector<double>& x, KrylovMethod method,
                    const SolveOptions& options) override {
    if (method == KrylovMethod::Cg) return solveCg(A, b.data(), x.data(), *preconditioner_, options);
    return solveBiCgStab(A, b.data(), x.data(), *preconditioner_, options);
  }

  SolveResult solveWithProduct(const CsrMatrix& A, const AddProduct& add, const std::vector<double>& b,
                               std::vector<double>& x, const SolveOptions& options) override {
    const auto apply = [&](const std::vector<double>& v, std::vector<double>& out) {
      spmv(A, v, out);
      add(v, out);
    };
    return solveBiCgStabWith(apply, *preconditioner_, b, x, options);
  }

  std::vector<double> gather(const std::vector<double>& mine) const override { return mine; }
  std::vector<std::vector<char>> gatherBytes(const std::vector<char>& mine) const override { return {mine}; }

  double norm2(const std::vector<double>& v) const override { return thermal::norm2(v); }
  double sum(double value) const override { return value; }
  void sum(std::vector<double>&) const override {}
  bool any(bool value) const override { return value; }
  bool all(bool value) const override { return value; }

private:
  SolverSettings::Method method_;
  AmgOptions amg_;
  std::unique_ptr<Preconditioner> preconditioner_;
};

}  // namespace

// The classical coarsening's strength threshold by dimension: in 3-D the
// operators of tetrahedra, prisms and hexahedra have many weak couplings,
// and 0.1 keeps the coarse levels much sparser at the same iterations
// (prisms: operator complexity 2.04 against 1.54 at 0.25); in 2-D 0.25 is
// the better (a transient needs 5 % more iterations at 0.1).
AmgOptions amgOptionsFor(int dimension) {
  AmgOptions options;
  if (dimension == 3) options.strengthThreshold = 0.1;
  return options;
}

std::unique_ptr<SystemBackend> makeSerialBackend(SolverSettings::Method method, int dimension) {
  return std::make_unique<SerialBackend>(method, amgOptionsFor(dimension));
}

}  // namespace thermal
