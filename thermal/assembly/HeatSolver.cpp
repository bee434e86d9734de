/*
 * Solves the linear heat equation on the free nodes, steady or step by step, and accounts for the
 * heat that enters and leaves. Prescribed values are lifted into the right-hand side b_, the
 * backend solves for x_, and solveSystem writes free and prescribed values back into T. The
 * matrix, its preconditioner and the loads are kept between calls; held_, heldDt_, heldTheta_ and
 * loadsTime_ record what they were made for, so code that changes one must update its record. The
 * base class does the set-up, the reductions over processes and the post-processing of a field.
 */
#include "assembly/HeatSolver.h"

#include <malloc.h>

#include <cstdio>
#include <string>

#include "core/LoopFailure.h"

#include "core/Error.h"
#include "core/PhaseClock.h"
#include "fem/CellCheck.h"
#include "fem/FieldAtPoint.h"
#include "linalg/Amg.h"
#include "linalg/Krylov.h"
#include "linalg/VectorOps.h"
#include "mesh/Mesh.h"

namespace thermal {

namespace {

double now() { return secondsNow(); }

// y = B x with B the values val over A's pattern.
void multiply(const CsrMatrix& A, const std::vector<double>& val, const std::vector<double>& x,
              std::vector<double>& y) {
  const std::int64_t* r = A.rowPtr.data();
  const std::int32_t* c = A.col.data();
  const double* v = val.data();
  const std::int64_t n = A.n;
#pragma omp parallel for schedule(static) if (n > 16384)
  for (std::int64_t i = 0; i < n; ++i) {
    double s = 0.0;
    for (std::int64_t j = r[i], e = r[i + 1]; j < e; ++j) s += v[j] * x[c[j]];
    y[i] = s;
  }
}

// A convection condition whose group has no pieces does not hold the temperature. With a share
// this sees the local pieces only, hence the backend_.any in requireUniqueSteadyState.
bool hasConvection(const HeatProblem& problem) {
  for (const ConditionPieces& cp : problem.convection())
    if (!cp.pieces.empty()) return true;
  return false;
}

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

}  // namespace

std::vector<double> initialFieldOf(const HeatProblem& problem) {
  const Mesh& mesh = problem.mesh();
  const Expression& initial = problem.model().initialTemp;
  std::vector<double> T(mesh.nodeCount());
  const std::int64_t n = static_cast<std::int64_t>(T.size());
  LoopFailure failure;  // a thread's first evaluation allocates
#pragma omp parallel for schedule(static) if (n > 16384)
  for (std::int64_t i = 0; i < n; ++i) {
    failure.run(i, [&] {
      const double* x = mesh.point(static_cast<std::size_t>(i));
      T[static_cast<std::size_t>(i)] = initial(x[0], x[1], x[2], 0.0);
    });
  }
  failure.rethrow();
  // Prescribed values override the initial expression, and the masters' values then override those
  // of tied nodes, so the field meets both constraints from the start.
  std::vector<double> g;
  problem.fixedValues(0.0, g);
  for (std::size_t k = 0; k < g.size(); ++k) T[static_cast<std::size_t>(problem.fixedNodes()[k])] = g[k];
  problem.copyToSlaves(T);
  return T;
}

namespace {

SystemLayout checkedLayout(const HeatProblem& problem, ProblemCheck check) {
  if (check) check(problem, initialFieldOf(problem));
  return buildLayout(problem);
}

}  // namespace

// Members are initialised in the order the class declares them, so that order must keep
// ownBackend_ before backend_, and problem_ before layout_ and fixedHeat_. ownBackend_ stays null
// when the context brings a backend.
SolverBase::SolverBase(const Mesh& mesh, const Model& model, const SolverSettings& settings, ModelTerms terms,
                       ProblemCheck check, const SolverContext& context)
    : mesh_(mesh),
      model_(model),
      settings_(settings),
      ownBackend_(context.backend ? nullptr : makeSerialBackend(settings.method, mesh.dim)),
      backend_(context.backend ? *context.backend : *ownBackend_),
      createdAt_(now()),
      problem_(mesh, model, terms, context.share),
      layout_(checkedLayout(problem_, check)),
      fixedHeat_(problem_) {
  backend_.bind(layout_);
}

std::vector<double> SolverBase::dirichletHeat(const std::vector<double>& rows, const std::vector<double>& T,
                                              double t) const {
  return fixedHeat_.split(rows, T, t);
}

// Turns this process's sums into whole-mesh sums, so it must run once, after the lists are filled.
// Contact heat is summed but left out of the imbalance. With a source of 5, prescribed heat of -3
// and -1 and 1 stored, the imbalance is 5 - 4 - 1 = 0.
void SolverBase::closeBalance(HeatBalance& hb) const {
  for (std::vector<double>* list : {&hb.dirichlet, &hb.flux, &hb.convection, &hb.radiation, &hb.cavity,
       &hb.point, &hb.contact})
    backend_.sum(*list);
  hb.source = backend_.sum(hb.source);
  hb.stored = backend_.sum(hb.stored);
  double in = hb.source;
  for (const std::vector<double>* list : {&hb.dirichlet, &hb.flux, &hb.convection, &hb.radiation, &hb.cavity,
       &hb.point})
    for (const double q : *list) in += q;
  hb.imbalance = in - hb.stored;
}

void SolverBase::requireUniqueSteadyState(bool heldHere, const std::string& message) const {
  // In a transient problem the mass term and the initial field fix the temperature; a steady one
  // needs a hold, which may lie on another process, so heldHere alone cannot decide.
  if (model_.transient) return;
  if (!backend_.any(heldHere)) throw InputError(model_.file, 0, message);
}

std::vector<double> SolverBase::initialField() const { return initialFieldOf(problem_); }

namespace {

// Cells ahead of the one whose flux is made whose coordinates and
// temperatures are fetched early.
constexpr std::int64_t kFetchAhead = 32;

}  // namespace

std::vector<double> SolverBase::cellHeatFlux(const std::vector<double>& T, double t) const {
  const std::vector<ShapeAt> centre = centreShapesByCode();
  const std::int64_t cells = static_cast<std::int64_t>(mesh_.cells.size());
  std::vector<double> q(3 * static_cast<std::size_t>(cells));
  LoopFailure failure;  // a thread's first evaluation allocates
#pragma omp parallel for schedule(static) if (cells > 4096)
  for (std::int64_t e = 0; e < cells; ++e) {
    if (e + kFetchAhead < cells) {  // the mesh numbers nodes in no order near its cells'
      const std::int32_t* v = mesh_.cells.nodesOf(static_cast<std::size_t>(e + kFetchAhead));
      for (int a = 0, n = mesh_.cells.nodeCount(static_cast<std::size_t>(e + kFetchAhead)); a < n; ++a) {
        __builtin_prefetch(mesh_.point(static_cast<std::size_t>(v[a])));
        // Three coordinates take 24 bytes and can straddle two cache lines; touching the third as
        // well brings in both.
        __builtin_prefetch(mesh_.point(static_cast<std::size_t>(v[a])) + 2);
        __builtin_prefetch(T.data() + v[a]);
      }
    }
    failure.run(e, [&] {
      const std::size_t c = static_cast<std::size_t>(e);
      const FieldPoint f = fieldAt(mesh_, c, centre[mesh_.cells.code[c]], T);
      const Material& m = problem_.materialOf(c);
      double* qc = &q[3 * c];
      if (!m.anisotropic()) {
        const double k = m.conductivity(f.x[0], f.x[1], f.x[2], t, f.value);
        for (int d = 0; d < 3; ++d) qc[d] = -k * f.grad[d];
        return;
      }
      double K[6];  // -K grad T
      m.tensorAt(f.x[0], f.x[1], f.x[2], t, f.value, K);
      const double* g = f.grad;
      // K holds the symmetric tensor as its diagonal in 0 to 2, then the 01, 12 and 02 entries in
      // 3 to 5. K = (2, 3, 4, 1, 0, 0) with gradient (1, 0, 0) gives q = (-2, -1, 0).
      qc[0] = -(K[0] * g[0] + K[3] * g[1] + K[5] * g[2]);
      qc[1] = -(K[3] * g[0] + K[1] * g[1] + K[4] * g[2]);
      qc[2] = -(K[5] * g[0] + K[4] * g[1] + K[2] * g[2]);
    });
  }
  failure.rethrow();
  return q;
}

std::vector<LocatedPoint> SolverBase::locate(const std::vector<std::array<double, 3>>& points) const {
  // Each call builds its own locator over the mesh, so points are best passed together, and an
  // empty list skips that cost.
  if (points.empty()) return {};
  return PointLocator(mesh_).locate(points);
}

double SolverBase::probe(const LocatedPoint& at, const std::vector<double>& T) const {
  return interpolate(mesh_, at, T);
}

std::size_t SolverBase::layoutBytes() const {
  return layout_.dofs.bytes() + layout_.colouring.bytes() + layout_.matrix.bytes() +
         (problem_.fixedNodes().capacity() + problem_.fixedCondition().capacity()) * sizeof(std::int32_t);
}

HeatSolver::HeatSolver(const Mesh& mesh, const Model& model, const SolverSettings& settings,
                       const SolverContext& context)
    : SolverBase(mesh, model, settings, ModelTerms::Linear, nullptr, context),
      assembler_(problem_, layout_.dofs, layout_.colouring) {
  checkCells(mesh);
  requireUniqueSteadyState(!problem_.fixedNodes().empty() || hasConvection(problem_),
                           "a steady problem needs a prescribed temperature (dirichletGrps) or convection "
                           "(convectionGrps) on some boundary group: without either its temperature is not unique");
  // Written as a negated comparison so that a NaN dt is refused too.
  if (model.transient && !(model.dt > 0.0))
    throw InputError(model.file, 0, "a transient problem needs a positive time step dt");
  times_.setup += now() - createdAt_;
}

HeatSolver::~HeatSolver() = default;

void HeatSolver::buildPreconditioner() {
  PhaseClock clock(times_.preconditioner);
  backend_.buildPreconditioner(layout_.matrix);
}

// A = terms and its preconditioner.
void HeatSolver::prepareMatrix(const MatrixTerms& terms) {
  backend_.releasePreconditioner();  // it refers to A's values
  {
    PhaseClock clock(times_.assembly);
    assembler_.assembleMatrix(terms, layout_.matrix);
  }
  if (!backend_.empty(layout_.matrix)) buildPreconditioner();
  ++matrixBuilds_;
}

// Expects A with its preconditioner, b_, the initial guess in x_ and fixed_ at the new time. A
// solve that does not converge throws before T is written, so the caller keeps its old field.
void HeatSolver::solveSystem(std::vector<double>& T, StepReport& report, const char* what) {
  const CsrMatrix& A = layout_.matrix;
  if (!backend_.empty(A)) {
    PhaseClock clock(times_.solve);
    SolveOptions options;
    options.rtol = settings_.rtol;
    options.maxIter = settings_.maxIter;
    const SolveResult result = backend_.solve(A, b_, x_, KrylovMethod::Cg, options);
    report.iterations = result.iterations;
    report.residual = result.relativeResidual;
    if (!result.converged) {
      std::string text = std::string(what) + ": the linear solve stopped at relative residual " +
                         number(result.relativeResidual) + " after " + std::to_string(result.iterations) +
                         " iterations (tolerance " + number(settings_.rtol) + ")";
      if (!result.reason.empty()) text += ": " + result.reason;
      throw SolveError(text);
    }
  }
  layout_.dofs.scatterFree(x_, T);
  for (std::size_t k = 0; k < fixed_.size(); ++k) T[static_cast<std::size_t>(problem_.fixedNodes()[k])] = fixed_[k];
}

// K T = F: b = F - K_fd g.
StepReport HeatSolver::solveSteady(std::vector<double>& T) {
  const double start = now();
  StepReport report;
  // The first pair is the factor of M and its time, the second the factor of K and its time: here
  // K alone at time 0.
  const MatrixTerms K{0.0, 0.0, 1.0, 0.0};
  // The steady matrix does not depend on T, so a second call reuses it and only renews b_.
  if (held_ != HeldMatrix::Steady) {
    prepareMatrix(K);
    held_ = HeldMatrix::Steady;
  }
  {
    PhaseClock clock(times_.assembly);
    assembler_.assembleLoads(0.0, b_);
    problem_.fixedValues(0.0, fixed_);
    assembler_.addFixedCoupling(K, fixed_, -1.0, b_);
  }
  layout_.dofs.gatherFree(T, x_);
  solveSystem(T, report, "steady solve");
  report.seconds = now() - start;
  return report;
}

// F^n and F^{n+1} for a step from t0 to t1 (F^{n+1} of the last step is
// this step's F^n).
void HeatSolver::updateLoads(double t0, double t1) {
  if (!problem_.loadsDependOnTime()) {
    if (!haveLoads_) assembler_.assembleLoads(0.0, loads_);
    haveLoads_ = true;
    return;
  }
  // Exact comparison is enough: after a step from 0 to 0.1, a step starting at the same 0.1 swaps
  // in F(0.1) and assembles only the new end; a start that differs by rounding merely costs one
  // more assembly.
  if (haveLoads_ && loadsTime_ == t0)
    oldLoads_.swap(loads_);
  else
    assembler_.assembleLoads(t0, oldLoads_);
  assembler_.assembleLoads(t1, loads_);
  loadsTime_ = t1;
  haveLoads_ = true;
}

// b = B T^n on the free rows and A ready for the solve. With coefficients
// constant in time both matrices are made once (B kept beside A over A's
// pattern); otherwise B is assembled into A's slots, applied, and A made.
void HeatSolver::prepareStep(const TimeStep& step, const MatrixTerms& lhs, const MatrixTerms& rhs) {
  b_.resize(static_cast<std::size_t>(layout_.dofs.freeCount()));  // each product writes every entry
  if (!problem_.matrixDependsOnTime()) {
    // With constant coefficients A and B depend on dt and theta alone. A last step shortened from
    // 0.1 to 0.05 rebuilds both, since 1/dt goes from 10 to 20.
    if (held_ != HeldMatrix::Step || heldDt_ != step.dt || heldTheta_ != step.theta) {
      backend_.releasePreconditioner();  // it refers to A's values
      {
        PhaseClock clock(times_.assembly);
        assembler_.assembleMatrixPair(lhs, layout_.matrix, rhs, rhsValues_);
      }
      if (!backend_.empty(layout_.matrix)) buildPreconditioner();
      ++matrixBuilds_;
      held_ = HeldMatrix::Step;
      heldDt_ = step.dt;
      heldTheta_ = step.theta;
    }
    PhaseClock clock(times_.assembly);
    multiply(layout_.matrix, rhsValues_, x_, b_);
    return;
  }
  {
    PhaseClock clock(times_.assembly);
    assembler_.assembleMatrix(rhs, layout_.matrix);
    // B must be applied before prepareMatrix writes A into the same slots.
    spmv(layout_.matrix, x_, b_);
  }
  prepareMatrix(lhs);
  held_ = HeldMatrix::None;  // made for this step only
}

// b += B_fd T^n_d - A_fd g^{n+1} + theta F^{n+1} + (1-theta) F^n.
void HeatSolver::addStepTerms(const std::vector<double>& T, const TimeStep& step, const MatrixTerms& lhs,
                              const MatrixTerms& rhs) {
  const double t0 = step.t0, t1 = step.t1;
  PhaseClock clock(times_.assembly);
  // T still holds T^n at the prescribed nodes, since solveSystem writes the new values later.
  // Reading them from T and not from the condition uses the values the field really started from.
  std::vector<double> startFixed(problem_.fixedNodes().size());
  for (std::size_t k = 0; k < startFixed.size(); ++k)
    startFixed[k] = T[static_cast<std::size_t>(problem_.fixedNodes()[k])];
  assembler_.addFixedCoupling(rhs, startFixed, 1.0, b_);
  if (!haveFixed_ || (problem_.fixedValuesDependOnTime() && fixedTime_ != t1)) {
    problem_.fixedValues(t1, fixed_);
    fixedTime_ = t1;
    haveFixed_ = true;
  }
  assembler_.addFixedCoupling(lhs, fixed_, -1.0, b_);
  updateLoads(t0, t1);
  // Constant loads have theta F + (1 - theta) F = F, so one vector is added once.
  if (!problem_.loadsDependOnTime()) {
    axpy(1.0, loads_, b_);
    return;
  }
  axpy(step.theta, loads_, b_);
  axpy(1.0 - step.theta, oldLoads_, b_);
}

// (M/dt + theta K) T^{n+1} = (M/dt - (1-theta) K) T^n + theta F^{n+1} + (1-theta) F^n,
// the prescribed values at t^{n+1} lifted into the right-hand side.
StepReport HeatSolver::advance(std::vector<double>& T, const TimeStep& step, HeatBalance* balance) {
  const double start = now();
  const double dt = step.dt, theta = step.theta;
  const double t0 = step.t0, t1 = step.t1;
  // For dt = 0.1 and theta = 0.5 these are (10, t1, 0.5, t1) and (10, t1, -0.5, t0). M is taken at
  // t1 on both sides, so an unchanged temperature stores nothing; theta = 1 drops K from B.
  const MatrixTerms lhs{1.0 / dt, t1, theta, t1};        // A = M/dt + theta K
  const MatrixTerms rhs{1.0 / dt, t1, -(1.0 - theta), t0};  // B = M/dt - (1-theta) K
  StepReport report;
  report.step = step.step;
  report.time = t1;

  layout_.dofs.gatherFree(T, x_);  // T^n, also the initial guess
  prepareStep(step, lhs, rhs);
  addStepTerms(T, step, lhs, rhs);
  std::vector<double> startField;
  if (balance) startField = T;
  solveSystem(T, report, ("time step " + std::to_string(step.step) + " (t = " + number(t1) + ")").c_str());
  if (balance) {
    PhaseClock clock(times_.assembly);
    *balance = balanceOf(T, &startField, step);
  }
  report.seconds = now() - start;
  return report;
}

// Resetting held_ and haveLoads_ makes the next solve assemble and build again; without that it
// would use the emptied vectors. Swapping with an empty vector gives up the capacity, which
// clear() would keep.
void HeatSolver::releaseSolveMemory() {
  backend_.releasePreconditioner();
  held_ = HeldMatrix::None;
  std::vector<double>().swap(rhsValues_);
  std::vector<double>().swap(b_);
  std::vector<double>().swap(x_);
  std::vector<double>().swap(oldLoads_);
  std::vector<double>().swap(loads_);
  haveLoads_ = false;
  malloc_trim(0);  // the freed blocks back to the system before the write
}

HeatBalance HeatSolver::steadyBalance(const std::vector<double>& T) const { return balanceOf(T, nullptr, TimeStep{}); }

// The step's equation at the prescribed rows, A T1 - B T0 - theta F1 -
// (1 - theta) F0 (steady: K T - F), is the heat entering there.
HeatBalance HeatSolver::balanceOf(const std::vector<double>& T1, const std::vector<double>* T0,
                                  const TimeStep& step) const {
  // A null T0 selects the steady form: theta = 1 and no mass term, so the rows reduce to K T - F.
  const bool transient = T0 != nullptr;
  const double theta = transient ? step.theta : 1.0;
  const double dt = transient ? step.dt : 1.0;
  const double t0 = step.t0, t1 = step.t1;
  const MatrixTerms lhs = transient ? MatrixTerms{1.0 / dt, t1, theta, t1} : MatrixTerms{0.0, 0.0, 1.0, 0.0};
  const MatrixTerms rhs{1.0 / dt, t1, -(1.0 - theta), t0};
  // With theta = 1 the start of the step has weight 0, so its loads and fluxes are not evaluated.
  const bool both = transient && theta != 1.0;  // the start of the step counts too

  // The equation is not solved at these rows, so what is left over is the heat the prescribed
  // values must supply; each call adds its term to rows.
  std::vector<double> rows(problem_.fixedNodes().size(), 0.0);
  assembler_.addFixedRows(lhs, T1, 1.0, rows);
  if (transient) assembler_.addFixedRows(rhs, *T0, -1.0, rows);
  assembler_.addFixedLoads(t1, -theta, rows);
  if (both) assembler_.addFixedLoads(t0, -(1.0 - theta), rows);

  HeatBalance hb;
  hb.dirichlet = dirichletHeat(rows, T1, t1);
  hb.flux = assembler_.fluxHeat(t1);
  hb.convection = assembler_.convectionHeat(t1, T1);
  hb.source = assembler_.sourceHeat(t1);
  // The heats take the same weights as the step itself, or the balance would not close. A flux of
  // 4 at t1 and 2 at t0 with theta = 0.5 counts as 3.
  if (both) {
    const std::vector<double> flux0 = assembler_.fluxHeat(t0);
    const std::vector<double> convection0 = assembler_.convectionHeat(t0, *T0);
    for (std::size_t c = 0; c < hb.flux.size(); ++c) hb.flux[c] = theta * hb.flux[c] + (1.0 - theta) * flux0[c];
    for (std::size_t c = 0; c < hb.convection.size(); ++c)
      hb.convection[c] = theta * hb.convection[c] + (1.0 - theta) * convection0[c];
    hb.source = theta * hb.source + (1.0 - theta) * assembler_.sourceHeat(t0);
  }
  if (transient) hb.stored = assembler_.storedHeat(t1, T1, *T0) / dt;
  closeBalance(hb);
  return hb;
}

std::size_t HeatSolver::bytes() const {
  // Capacity counts, not size, since that is the memory a vector holds; it also makes the effect
  // of releaseSolveMemory show in the total.
  const auto doubles = [](const std::vector<double>& v) { return v.capacity() * sizeof(double); };
  std::size_t total = layoutBytes() + assembler_.bytes();
  total += doubles(rhsValues_) + doubles(fixed_) + doubles(loads_) + doubles(oldLoads_) + doubles(b_) + doubles(x_);
  return total + backend_.preconditionerBytes();
}

}  // namespace thermal
