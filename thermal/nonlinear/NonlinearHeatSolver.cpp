#include "nonlinear/NonlinearHeatSolver.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "core/Error.h"
#include "core/PhaseClock.h"
#include "fem/CellCheck.h"
#include "linalg/VectorOps.h"
#include "mesh/Mesh.h"
#include "nonlinear/CavityTerm.h"
#include "nonlinear/InputChecks.h"
#include "nonlinear/PhaseChange.h"

namespace thermal {

namespace {

// The residual rounding leaves: this many ulps of the size of the parts it
// is summed from.
constexpr double kRoundingFloor = 1024 * std::numeric_limits<double>::epsilon();

double now() { return secondsNow(); }

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

bool hasPieces(const std::vector<ConditionPieces>& conditions) {
  for (const ConditionPieces& cp : conditions)
    if (!cp.pieces.empty()) return true;
  return false;
}

// Why a linear solve of a Newton step failed, for the step's report.
std::string unconvergedText(const SolveResult& result, double rtol) {
  return "the linear solve stopped at relative residual " + number(result.relativeResidual) + " after " +
         std::to_string(result.iterations) + " iterations (tolerance " + number(rtol) + ")" +
         (result.reason.empty() ? "" : ": " + result.reason);
}

// Krylov iterations per decade of residual reduction.
double iterationsPerDecade(const SolveResult& r) {
  const double decades = r.relativeResidual > 0.0 ? -std::log10(r.relativeResidual) : 16.0;
  return r.iterations / std::max(1.0, decades);
}

}  // namespace

// The residual and linear steps of one solve (the steady one, or one time
// step) as Newton's method sees them: x is the free part of the field.
class NonlinearHeatSolver::StepSystem : public NonlinearSystem {
public:
  StepSystem(NonlinearHeatSolver& solver, const EquationTerms& terms) : s_(solver), terms_(terms) {}

  // The Newton Jacobian comes from the same pass (the next linear step is
  // most often taken at this x, and the pass computes most of it anyway),
  // unless Newton's quadratic rate from the last linear step's residual
  // predicts that this x converges.
  ResidualNorm residual(const std::vector<double>& x, std::vector<double>& r) override {
    s_.layout_.dofs.scatterFree(x, s_.work_);
    const bool predictedConverged = stepFrom_ * stepFrom_ <= 0.1 * s_.model_.nonlinearTol;
    CsrMatrix* J = s_.layout_.matrix.n > 0 && !predictedConverged ? &s_.layout_.matrix : nullptr;
    {
      PhaseClock clock(s_.times_.assembly);
      s_.assembler_.assemble(terms_, s_.work_, parts_, J, Linearisation::Newton);
      if (s_.cavity_) s_.cavity_->addResidual(terms_.t, terms_.weight, s_.work_, parts_);
    }
    jacobianAt_ = x;
    haveJacobian_ = J != nullptr;
    if (s_.haveStartPart_) parts_.add(s_.startPart_);
    r = parts_.free;
    const ResidualNorm norm = s_.normOf(parts_);
    lastRelative_ = norm.relative();
    return norm;
  }

  LinearStep solveLinearised(const std::vector<double>& x, const std::vector<double>& r, Linearisation kind,
                             double rtol, std::vector<double>& dx) override {
    s_.layout_.dofs.scatterFree(x, s_.work_);
    const bool atLast = s_.backend_.all(jacobianAt_ == x);
    stepFrom_ = atLast ? lastRelative_ : 1.0;
    const bool assembled = kind == Linearisation::Newton && haveJacobian_ && atLast;
    haveJacobian_ = haveJacobian_ && kind == Linearisation::Newton;  // a Picard matrix replaces it
    return s_.solveLinearised(terms_, kind, assembled, r, rtol, dx);
  }

  void stepAlong(const std::vector<double>& x, double a, const std::vector<double>& dx,
                 std::vector<double>& out) const override {
    if (s_.enthalpyStep_ && terms_.massWeight != 0.0)
      s_.enthalpyStep_->apply(x, a, dx, out);
    else
      NonlinearSystem::stepAlong(x, a, dx, out);
  }

  // The parts of the last residual evaluated (Newton's last iterate).
  const ResidualParts& lastParts() const { return parts_; }

  // The coefficient fault of the residual at x (evaluated again unless the
  // last residual was there). Called on every process at once.
  const CoefficientFault& faultAt(const std::vector<double>& x) {
    if (!s_.backend_.all(jacobianAt_ == x)) {
      std::vector<double> r;
      residual(x, r);
    }
    return parts_.fault;
  }

private:
  NonlinearHeatSolver& s_;
  const EquationTerms& terms_;
  ResidualParts parts_;
  std::vector<double> jacobianAt_;  // the x of the last residual
  bool haveJacobian_ = false;       // layout_.matrix holds the Jacobian there
  double lastRelative_ = 1.0;       // the relative residual there
  double stepFrom_ = 1.0;           // the relative residual where the last linear step started
};

NonlinearHeatSolver::NonlinearHeatSolver(const Mesh& mesh, const Model& model, const SolverSettings& settings,
                                         const SolverContext& context)
    : SolverBase(mesh, model, settings, ModelTerms::Nonlinear, checkNonlinearInput, context),
      assembler_(problem_, layout_.dofs, layout_.colouring) {
  checkCells(mesh);
  requireUniqueSteadyState(!problem_.fixedNodes().empty() || hasPieces(problem_.convection()) ||
                               hasPieces(problem_.radiation()) || !model.cavityAmbient.empty(),
                           "a steady problem needs a prescribed temperature (dirichletGrps), convection "
                           "(convectionGrps) or radiation (radiationGrps) on some boundary group: without any its "
                           "temperature is not unique");
  if (model.transient && !(model.dt > 0.0))
    throw InputError(model.file, 0, "a transient problem needs a positive time step dt");
  if (!model.cavity.empty())
    cavity_ = std::make_unique<CavityTerm>(mesh, model, layout_.dofs, initialField(), backend_, context.share);
  if (model.phaseChange()) enthalpyStep_ = std::make_unique<EnthalpyStep>(problem_, layout_.dofs, initialField());
  times_.setup += now() - createdAt_;
}

NonlinearHeatSolver::~NonlinearHeatSolver() = default;

void NonlinearHeatSolver::buildPreconditioner() {
  PhaseClock clock(times_.preconditioner);
  backend_.releasePreconditioner();  // it refers to preconditioned_
  const CsrMatrix& A = layout_.matrix;
  if (preconditioned_.n == A.n && preconditioned_.nnz() == A.nnz())
    preconditioned_.val = A.val;
  else
    preconditioned_ = A;
  backend_.buildPreconditioner(preconditioned_);
  havePreconditioner_ = true;
  ++preconditionerBuilds_;
}

ResidualNorm NonlinearHeatSolver::normOf(const ResidualParts& parts) const {
  ResidualNorm norm;
  norm.norm = backend_.norm2(parts.free);
  norm.scale = backend_.norm2(parts.scale);
  norm.floor = kRoundingFloor * backend_.norm2(parts.floor);
  return norm;
}

// CG for a symmetric matrix (BiCGStab after a breakdown: the matrix may be
// indefinite), BiCGStab otherwise; dx starts at 0.
SolveResult NonlinearHeatSolver::runKrylov(bool symmetric, double rtol, std::vector<double>& dx) {
  PhaseClock clock(times_.solve);
  SolveOptions options;
  options.rtol = rtol;
  options.maxIter = settings_.maxIter;
  const CsrMatrix& A = layout_.matrix;
  dx.assign(static_cast<std::size_t>(A.n), 0.0);
  if (cavity_) return runCavityKrylov(rtol, dx);
  int spent = 0;
  if (symmetric) {
    const SolveResult cg = backend_.solve(A, b_, dx, KrylovMethod::Cg, options);
    if (cg.status != SolveStatus::Breakdown) return cg;
    spent = cg.iterations;
    dx.assign(dx.size(), 0.0);
  }
  SolveResult result = backend_.solve(A, b_, dx, KrylovMethod::BiCgStab, options);
  result.iterations += spent;
  return result;
}

// The Jacobian with the cavity's exchange applied without a matrix:
// BiCGStab with the back end's preconditioner of the conduction part plus
// the cavity's local term (built for every solve: the exchange changes it
// with T).
SolveResult NonlinearHeatSolver::runCavityKrylov(double rtol, std::vector<double>& dx) {
  SolveOptions options;
  options.rtol = rtol;
  options.maxIter = settings_.maxIter;
  {
    PhaseClock clock(times_.preconditioner);
    backend_.releasePreconditioner();  // it refers to preconditioned_
    preconditioned_ = layout_.matrix;
    cavity_->addLocalTerm(preconditioned_);
    backend_.buildPreconditioner(preconditioned_);
    ++preconditionerBuilds_;
  }
  const AddProduct cavity = [&](const std::vector<double>& x, std::vector<double>& y) {
    cavity_->addJacobianTimes(x, y);
  };
  return backend_.solveWithProduct(layout_.matrix, cavity, b_, dx, options);
}

std::vector<std::string> NonlinearHeatSolver::cavityReport() const {
  return cavity_ ? cavity_->report() : std::vector<std::string>();
}

// L dx = -r with L the linearisation at the current field. The
// preconditioner is kept while it works: a failed solve is repeated with a
// new one, a slow one (over twice the iterations per decade of the first
// solve with the current one, and one more) has it rebuilt next time.
LinearStep NonlinearHeatSolver::solveLinearised(const EquationTerms& terms, Linearisation kind, bool assembled,
                                                const std::vector<double>& r, double rtol, std::vector<double>& dx) {
  LinearStep step;
  if (backend_.empty(layout_.matrix)) {
    dx.assign(r.size(), 0.0);
    step.solved = true;
    return step;
  }
  if (!assembled) {
    PhaseClock clock(times_.assembly);
    assembler_.assemble(terms, work_, scratch_, &layout_.matrix, kind);
    if (cavity_) cavity_->addResidual(terms.t, terms.weight, work_, scratch_);
  }
  b_.resize(r.size());
  for (std::size_t i = 0; i < r.size(); ++i) b_[i] = -r[i];
  const bool symmetric = kind == Linearisation::Picard || assembler_.symmetricJacobian();

  bool fresh = false;
  if (cavity_) {
    // The cavity's solve builds its own preconditioner every time.
    const SolveResult result = runKrylov(false, rtol, dx);
    step.iterations = result.iterations;
    step.solved = result.converged;
    if (!result.converged)
      step.reason = unconvergedText(result, rtol);
    return step;
  }
  if (!havePreconditioner_ || rebuildNext_) {
    buildPreconditioner();
    fresh = true;
    rebuildNext_ = false;
  }
  SolveResult result = runKrylov(symmetric, rtol, dx);
  step.iterations = result.iterations;
  if (!result.converged && !fresh) {
    buildPreconditioner();
    fresh = true;
    result = runKrylov(symmetric, rtol, dx);
    step.iterations += result.iterations;
  }
  if (fresh && result.converged) iterationsPerDecade_ = iterationsPerDecade(result);
  if (!fresh && iterationsPerDecade(result) > 2.0 * iterationsPerDecade_ + 1.0) rebuildNext_ = true;
  step.solved = result.converged;
  if (!result.converged)
    step.reason = unconvergedText(result, rtol);
  return step;
}

NonlinearStepReport NonlinearHeatSolver::solve(const EquationTerms& terms, std::vector<double>& T, int step,
                                               double time, const char* what, ResidualParts* last) {
  const double start = now();
  work_ = T;
  for (std::size_t k = 0; k < fixed_.size(); ++k) work_[static_cast<std::size_t>(problem_.fixedNodes()[k])] = fixed_[k];
  std::vector<double> x;
  layout_.dofs.gatherFree(work_, x);

  StepSystem system(*this, terms);
  NewtonSettings newton;
  newton.tolerance = model_.nonlinearTol;
  newton.maxIterations = model_.nonlinearMaxIter;
  newton.finestLinearTolerance = settings_.rtol;
  NewtonObserver observer;
  if (log_) observer = [&](const NewtonIteration& it) { log_(step, time, it); };
  const NewtonReport result = solveNewton(system, x, newton, observer);
  const std::string solved = step == 0 ? "the steady solve" : "time step " + std::to_string(step);
  const std::string fault = coefficientFaultLine(
      system.faultAt(x), (result.converged ? "the converged field of " : "Newton's last iterate of ") + solved);
  if (result.converged && !fault.empty()) throw InputError(fault);
  if (!result.converged)
    throw SolveError(std::string(what) + ": Newton's method stopped at relative residual " + number(result.residual) +
                     " after " + std::to_string(result.iterations) + " iterations (nonlinearTol " +
                     number(model_.nonlinearTol) + ", nonlinearMaxIter " + std::to_string(model_.nonlinearMaxIter) +
                     "): " + result.reason + (fault.empty() ? "" : "; there " + fault));
  layout_.dofs.scatterFree(x, work_);
  T = work_;
  if (last) *last = system.lastParts();

  NonlinearStepReport report;
  report.step = step;
  report.time = time;
  report.iterations = result.linearIterations;
  report.residual = result.residual;
  report.newtonIterations = result.iterations;
  report.picardSteps = result.picardSteps;
  report.seconds = now() - start;
  return report;
}

// The coefficients are checked where Newton's method ended. At the field it
// converged to a coefficient that breaks its rule is bad input; at the
// iterate where it stopped short the fault (a NaN, most often) is named
// with the failure, which stays a failed solve: the adaptive stepper
// retries it with a shorter step, where the overshoot may not happen. An
// iterate on the way may overshoot and come back, so it is not checked.
// Returns the line of the lowest process that has a fault, on every
// process ("" when none has).
std::string NonlinearHeatSolver::coefficientFaultLine(const CoefficientFault& fault, const std::string& field) const {
  const std::string text = fault.found ? coefficientFaultText(model_, fault, field) : std::string();
  if (!backend_.any(fault.found)) return "";
  for (const std::vector<char>& line : backend_.gatherBytes(std::vector<char>(text.begin(), text.end())))
    if (!line.empty()) return std::string(line.begin(), line.end());
  return "";
}

// R(T) = A(T, 0) = 0
NonlinearStepReport NonlinearHeatSolver::solveSteady(std::vector<double>& T) {
  problem_.fixedValues(0.0, fixed_);
  haveStartPart_ = false;
  const EquationTerms terms{0.0, 1.0, 0.0, 0.0, nullptr};
  return solve(terms, T, 0, 0.0, "steady solve", nullptr);
}

// R(T1) = int rho c(Tm) (T1 - T0)/dt N_i + theta A(T1, t1) + (1 - theta) A(T0, t0) = 0,
// the prescribed values at t1, T0 as the initial guess.
NonlinearStepReport NonlinearHeatSolver::advance(std::vector<double>& T, const TimeStep& step, HeatBalance* balance) {
  const double dt = step.dt, theta = step.theta;
  const double t0 = step.t0, t1 = step.t1;
  const std::vector<double> start = T;
  problem_.fixedValues(t1, fixed_);
  haveStartPart_ = theta < 1.0;
  if (haveStartPart_) {
    PhaseClock clock(times_.assembly);
    assembler_.assemble(EquationTerms{t0, 1.0 - theta, 0.0, 0.0, nullptr}, start, startPart_);
    if (cavity_) cavity_->addResidual(t0, 1.0 - theta, start, startPart_);
  }
  const EquationTerms terms{t1, theta, 1.0 / dt, t1, &start};
  ResidualParts last;
  const std::string what = "time step " + std::to_string(step.step) + " (t = " + number(t1) + ")";
  NonlinearStepReport report = solve(terms, T, step.step, t1, what.c_str(), balance ? &last : nullptr);
  if (balance) {
    const double begin = now();
    *balance = balanceOf(last, T, &start, step);
    times_.assembly += now() - begin;
  }
  if (model_.phaseChange()) report.liquidFraction = liquidFractions(T);
  return report;
}

std::vector<std::pair<std::string, double>> NonlinearHeatSolver::liquidFractions(const std::vector<double>& T) const {
  std::vector<double> volumes = assembler_.liquidVolumes(T);
  backend_.sum(volumes);
  std::vector<std::pair<std::string, double>> fractions;
  for (std::size_t k = 0; k < model_.materials.size(); ++k)
    if (model_.materials[k].phase.active()) {
      const double whole = volumes[2 * k + 1];
      fractions.emplace_back(model_.materials[k].label, whole > 0.0 ? volumes[2 * k] / whole : 0.0);
    }
  return fractions;
}

HeatBalance NonlinearHeatSolver::steadyBalance(const std::vector<double>& T) const {
  ResidualParts parts;
  assembler_.assemble(EquationTerms{0.0, 1.0, 0.0, 0.0, nullptr}, T, parts);
  if (cavity_) cavity_->addResidual(0.0, 1.0, T, parts);
  return balanceOf(parts, T, nullptr, TimeStep{});
}

// The residual of the prescribed rows is the heat entering there; the
// other groups and the source by their integrals, theta weighted over a
// step; the stored heat is the capacity term of the residual.
HeatBalance NonlinearHeatSolver::balanceOf(const ResidualParts& parts, const std::vector<double>& T1,
                                           const std::vector<double>* T0, const TimeStep& step) const {
  const bool transient = T0 != nullptr;
  const double theta = transient ? step.theta : 1.0;
  const double t0 = step.t0, t1 = step.t1;
  HeatBalance hb;
  hb.dirichlet = dirichletHeat(parts.fixed, T1, t1);

  GroupHeat heat = assembler_.groupHeat(t1, T1);
  if (transient && theta < 1.0) {
    const GroupHeat h0 = assembler_.groupHeat(t0, *T0);
    auto weigh = [&](std::vector<double>& a, const std::vector<double>& b) {
      for (std::size_t c = 0; c < a.size(); ++c) a[c] = theta * a[c] + (1.0 - theta) * b[c];
    };
    weigh(heat.flux, h0.flux);
    weigh(heat.convection, h0.convection);
    weigh(heat.radiation, h0.radiation);
    weigh(heat.point, h0.point);
    weigh(heat.contact, h0.contact);
    heat.source = theta * heat.source + (1.0 - theta) * h0.source;
  }
  if (cavity_) {
    hb.cavity = cavity_->groupHeat(t1, T1);
    if (transient && theta < 1.0) {
      const std::vector<double> h0 = cavity_->groupHeat(t0, *T0);
      for (std::size_t c = 0; c < hb.cavity.size(); ++c) hb.cavity[c] = theta * hb.cavity[c] + (1.0 - theta) * h0[c];
    }
  }
  hb.flux = std::move(heat.flux);
  hb.convection = std::move(heat.convection);
  hb.radiation = std::move(heat.radiation);
  hb.point = std::move(heat.point);
  hb.contact = std::move(heat.contact);
  hb.source = heat.source;
  if (transient) hb.stored = assembler_.storedHeat(t1, T1, *T0) / step.dt;
  closeBalance(hb);
  return hb;
}

std::size_t NonlinearHeatSolver::bytes() const {
  const auto doubles = [](const std::vector<double>& v) { return v.capacity() * sizeof(double); };
  const auto parts = [&](const ResidualParts& p) {
    return doubles(p.free) + doubles(p.fixed) + doubles(p.scale) + doubles(p.floor);
  };
  std::size_t total = layoutBytes() + preconditioned_.bytes();
  total += doubles(work_) + doubles(fixed_) + doubles(b_) + parts(startPart_) + parts(scratch_);
  return total + backend_.preconditionerBytes();
}

}  // namespace thermal
