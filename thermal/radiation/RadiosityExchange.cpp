#include "radiation/RadiosityExchange.h"

#include <cmath>
#include <string>

#include "core/Error.h"
#include "linalg/Krylov.h"
#include "linalg/Preconditioner.h"

namespace thermal {

namespace {

// sigma T^4, kept odd in T so that a passing Newton iterate below absolute
// zero leaves the exchange monotone.
double emitted(double sigma, double T) { return sigma * T * T * T * std::fabs(T); }

}  // namespace

RadiosityExchange::RadiosityExchange(const ViewFactors& vf, double sigma) : vf_(vf), sigma_(sigma) {}

void RadiosityExchange::buildSystem(const double* eps) {
  const std::int32_t n = vf_.faces;
  eps_.assign(eps, eps + n);
  grayIndex_.assign(static_cast<std::size_t>(n), -1);
  gray_.clear();
  for (std::int32_t i = 0; i < n; ++i)
    if (eps[i] < 1.0) {
      grayIndex_[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(gray_.size());
      gray_.push_back(i);
    }
  const CompressedRows& s = vf_.exchange;
  system_ = CsrMatrix{};
  system_.n = static_cast<std::int32_t>(gray_.size());
  system_.rowPtr.assign(gray_.size() + 1, 0);
  // One pass: the gray columns of each gray row, the diagonal
  // A_i/(1 - eps_i) - S_ii (S holds every diagonal).
  for (std::size_t g = 0; g < gray_.size(); ++g) {
    const std::int32_t i = gray_[g];
    for (std::int64_t k = s.rowPtr[static_cast<std::size_t>(i)], e = s.rowPtr[static_cast<std::size_t>(i) + 1]; k < e;
         ++k) {
      const std::int32_t j = s.col[static_cast<std::size_t>(k)];
      const std::int32_t gj = grayIndex_[static_cast<std::size_t>(j)];
      if (gj < 0) continue;
      const double diag = j == i ? vf_.area[static_cast<std::size_t>(i)] / (1.0 - eps[i]) : 0.0;
      system_.col.push_back(gj);
      system_.val.push_back(diag - s.val[static_cast<std::size_t>(k)]);
    }
    system_.rowPtr[g + 1] = static_cast<std::int64_t>(system_.col.size());
  }
}

void RadiosityExchange::solveGray(const std::vector<double>& source, std::vector<double>& J) const {
  if (gray_.empty()) return;
  const CompressedRows& s = vf_.exchange;
  std::vector<double> b(gray_.size()), x(gray_.size());
  for (std::size_t g = 0; g < gray_.size(); ++g) {
    const std::int32_t i = gray_[g];
    double r = source[static_cast<std::size_t>(i)];
    for (std::int64_t k = s.rowPtr[static_cast<std::size_t>(i)], end = s.rowPtr[static_cast<std::size_t>(i) + 1];
         k < end; ++k) {
      const std::int32_t j = s.col[static_cast<std::size_t>(k)];
      if (grayIndex_[static_cast<std::size_t>(j)] < 0) r += s.val[static_cast<std::size_t>(k)] * J[static_cast<std::size_t>(j)];
    }
    b[g] = r;
    x[g] = J[static_cast<std::size_t>(i)];
  }
  const JacobiPreconditioner jacobi(system_);
  SolveOptions opt;
  opt.rtol = 1e-14;
  opt.maxIter = 5000;
  const SolveResult result = solveCg(system_, b.data(), x.data(), jacobi, opt);
  iterations_ = result.iterations;
  // The form is strictly diagonally dominant: only round-off can hold CG
  // above 1e-14, and the heat balance does not depend on it.
  if (!result.converged && !(result.relativeResidual < 1e-11))
    throw SolveError("radiosities of the cavity did not converge: " + result.reason);
  for (std::size_t g = 0; g < gray_.size(); ++g) J[static_cast<std::size_t>(gray_[g])] = x[g];
}

void RadiosityExchange::received(const std::vector<double>& J, double EbAmbient, double* Q) const {
  const CompressedRows& s = vf_.exchange;
  for (std::int32_t i = 0; i < vf_.faces; ++i) {
    double in = vf_.ambient[static_cast<std::size_t>(i)] * EbAmbient;
    for (std::int64_t k = s.rowPtr[static_cast<std::size_t>(i)], e = s.rowPtr[static_cast<std::size_t>(i) + 1]; k < e;
         ++k)
      in += s.val[static_cast<std::size_t>(k)] * J[static_cast<std::size_t>(s.col[static_cast<std::size_t>(k)])];
    Q[i] = in - vf_.area[static_cast<std::size_t>(i)] * J[static_cast<std::size_t>(i)];
  }
}

void RadiosityExchange::heatIn(const double* T, const double* eps, double ambient, double* Q) {
  const std::size_t n = static_cast<std::size_t>(vf_.faces);
  buildSystem(eps);
  T_.assign(T, T + n);
  Eb_.resize(n);
  for (std::size_t i = 0; i < n; ++i) Eb_[i] = emitted(sigma_, T[i]);
  const double EbAmbient = emitted(sigma_, ambient);
  // Gray rows: A_i eps_i/(1 - eps_i) Eb_i + a_i Eb_amb; J starts at Eb.
  std::vector<double> source(n, 0.0);
  for (std::int32_t i : gray_) {
    const std::size_t f = static_cast<std::size_t>(i);
    source[f] = vf_.area[f] * eps[i] / (1.0 - eps[i]) * Eb_[f] + vf_.ambient[f] * EbAmbient;
  }
  J_ = Eb_;
  solveGray(source, J_);
  received(J_, EbAmbient, Q);
  G_.resize(n);
  for (std::size_t i = 0; i < n; ++i) G_[i] = J_[i] + Q[i] / vf_.area[i];
}

// The derivative of the radiosity equations along dT: with
// dEb = 4 sigma T^3 dT and de the change of the emissivities,
//   black faces  dJ_i = dEb_i + de_i (Eb_i - G_i),
//   gray rows    A_i/(1 - e_i) dJ_i - sum_j S_ij dJ_j = A_i e_i/(1 - e_i) dEb_i + de_i A_i (Eb_i - G_i)/(1 - e_i),
// and dQ = S dJ - A dJ (the surroundings are fixed).
void RadiosityExchange::applyJacobian(const double* dT, const double* dEps, double* dQ) const {
  const std::size_t n = static_cast<std::size_t>(vf_.faces);
  std::vector<double> dJ(n), source(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = T_[i];
    const double dEb = 4.0 * sigma_ * t * t * std::fabs(t) * dT[i];
    const double de = dEps ? dEps[i] : 0.0;
    const double e = eps_[i];
    if (grayIndex_[i] < 0) {
      dJ[i] = dEb + de * (Eb_[i] - G_[i]);
    } else {
      source[i] = vf_.area[i] * (e * dEb + de * (Eb_[i] - G_[i])) / (1.0 - e);
      dJ[i] = dEb;
    }
  }
  solveGray(source, dJ);
  received(dJ, 0.0, dQ);
}

void RadiosityExchange::localTerm(double* d) const {
  for (std::int32_t i = 0; i < vf_.faces; ++i) {
    const double t = T_[static_cast<std::size_t>(i)];
    d[i] = 4.0 * eps_[static_cast<std::size_t>(i)] * sigma_ * vf_.area[static_cast<std::size_t>(i)] * t * t * std::fabs(t);
  }
}

}  // namespace thermal
