#include "app/Run.h"

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <optional>
#include <sstream>

#include "app/Interrupt.h"
#include "app/Log.h"
#include "app/OutputLock.h"
#include "app/OutputPaths.h"
#include "app/Results.h"
#include "app/Session.h"
#include "app/ThreadStart.h"
#include "app/View.h"
#include "core/Error.h"
#include "core/Interruption.h"
#include "core/Version.h"
#include "mesh/MshReader.h"
#include "model/Model.h"
#include "solve/FieldSolver.h"
#include "nonlinear/InputChecks.h"

namespace thermal {
namespace {

BalanceRow balanceRow(const HeatBalance& b) {
  BalanceRow row;
  row.groupHeat = balanceValues(b);
  row.source = b.source;
  row.stored = b.stored;
  row.imbalance = b.imbalance;
  return row;
}

std::string mebibytes(double bytes) { return format("%.1f", bytes / 1048576.0) + " MiB"; }

// One line for an allocation that failed in phase.
std::string outOfMemoryText(const std::string& phase, const std::bad_alloc& e) {
  const auto* sized = dynamic_cast<const OutOfMemory*>(&e);
  std::string text = "out of memory while " + phase + ": ";
  if (sized) text += "another " + mebibytes(static_cast<double>(sized->bytes())) + " were needed, ";
  return text + "with " + mebibytes(static_cast<double>(peakMemoryBytes())) +
         " in use at the peak; run it on a machine with more memory, or over several with --backend petsc";
}

SolverSettings solverSettings(const Options& o) {
  SolverSettings s;
  s.rtol = o.rtol;
  if (o.solver == "cg") s.method = SolverSettings::Method::Cg;
  else if (o.solver == "jacobi") s.method = SolverSettings::Method::Jacobi;
  else s.method = SolverSettings::Method::Amg;
  return s;
}

// The stages of one run, in the order they happen.
class HeatRun {
public:
  HeatRun(const SessionRequest& request, Log& log)
      : request_(request), options_(request.options), log_(log), result_(std::make_shared<SessionResult>()),
        mesh_(result_->mesh) {}

  // A stop asked for by a signal leaves as a StopRequest saying where the
  // run was and what it put in place; out of memory as a SystemError
  // naming the phase.
  SessionResult run() {
    try {
      stage("reading the input");
      readInput();
      checkpoint();
      stage("checking the input");
      checkInput();
      stage("setting up the solver");
      setUp();
      checkpoint();
      try {
        if (model_.transient) solveTransient();
        else solveSteady();
      } catch (const SolveError& e) {
        solver_.reset();
        throw SessionSolveError(e, result_);
      }
      if (results_) results_->finish();
      stage("reporting");
      report();
    } catch (const StopRequest& stop) {
      throw StopRequest(stop.signal(), "while " + phase_ + "; " + keptText());
    } catch (const std::bad_alloc& e) {
      throw SystemError("", outOfMemoryText(phase_, e));
    }
    return std::move(*result_);
  }

private:
  // The phase that begins, and a safe point to stop at before it does.
  void stage(const std::string& phase) {
    phase_ = phase;
    interruption::throwIfStopRequested();
  }

  std::string keptText() const {
    if (written_ < 0 || !results_) return "no result was written";
    if (!model_.transient) return "the results are written";
    return "the results of the output times up to step " + std::to_string(written_) + " (t = " +
           format("%g", writtenTime_) + ") are written";
  }

  void readInput() {
    Stopwatch watch;
    mesh_ = readMesh(options_.mesh);
    for (const std::string& warning : mesh_.warnings) log_.line(Log::Warning, warning);
    model_ = request_.modelText ? parseModel(*request_.modelText, options_.model, mesh_)
                                : readModel(options_.model, mesh_);
    result_->transient = model_.transient;
    times_.read = watch.seconds();
    log_.line(Log::Step, "thermal " THERMAL_VERSION ": " + options_.mesh + ": " + meshSummary() + "; " +
                             counted(omp_get_max_threads(), "thread") + ", solver " + options_.solver +
                             ", rtol " + format("%g", options_.rtol));
  }

  // Every coefficient at every point and the steady problem's bodies,
  // before anything is allocated for the solve.
  void checkInput() {
    Stopwatch watch;
    checkModelInput(mesh_, model_);
    log_.line(Log::Phase, "input checked in " + format("%.3f", watch.seconds()) + " s");
  }

  std::string meshSummary() const {
    std::ostringstream s;
    s << mesh_.dim << "-D, " << mesh_.nodeCount() << " nodes, " << mesh_.cells.size() << " cells, "
      << mesh_.pieces.size() << " boundary pieces, " << (model_.transient ? "transient" : "steady");
    return s.str();
  }

  void setUp() {
    Stopwatch watch;
    solver_ = makeFieldSolver(mesh_, model_, solverSettings(options_));
    if (log_.enabled(Log::Phase) || request_.checkpoint) {
      solver_->setNewtonLog([this](int, double, const NewtonIteration& it) {
        logNewton(it);
        checkpoint();
      });
    }
    for (const std::string& note : solver_->setupNotes()) log_.line(Log::Phase, note);
    probes_ = solver_->locate(options_.probes);
    if (request_.writeFiles) {
      results_ = std::make_unique<Results>(resultSettings(), mesh_);
      results_->startHeatBalance(balanceColumns(model_));
    }
    result_->heatColumns = heatColumns();
    times_.setUp = watch.seconds();
  }

  ResultSettings resultSettings() const {
    ResultSettings r;
    r.base = options_.base;
    r.mshBase = options_.mshBase;
    r.vtu = options_.writeVtu;
    r.msh = options_.writeMsh;
    r.transient = model_.transient;
    r.probes = options_.probes;
    return r;
  }

  void solveSteady() {
    stage("solving the steady problem");
    T_ = solver_->initialField();
    const NonlinearStepReport r = solver_->solveSteady(T_);
    log_.line(Log::Step, "steady solve: " + iterationsText(r) + ", residual " + format("%.3g", r.residual) + ", " +
                             format("%.3f", r.seconds) + " s");
    solver_->releaseSolveMemory();
    const HeatBalance balance = solver_->steadyBalance(T_);
    write(0, 0.0, &balance);
  }

  // (M/dt + theta K) T^{n+1} = (M/dt - (1-theta) K) T^n + theta F^{n+1} + (1-theta) F^n,
  // with the field written at step 0 and every outputEvery-th step.
  void solveTransient() {
    stage("setting the initial field");
    T_ = solver_->initialField();
    write(0, 0.0, nullptr);
    for (int step = 1; step <= model_.steps; ++step) {
      stage("solving time step " + std::to_string(step));
      HeatBalance balance;
      NonlinearStepReport r;
      try {
        r = solver_->advance(T_, step, &balance);
      } catch (const SolveError&) {
        // the field of the last step that converged, when not yet written
        if (solver_->nonlinear() && written_ < step - 1) write(step - 1, (step - 1) * model_.dt, nullptr);
        throw;
      }
      log_.line(Log::Step, "step " + std::to_string(step) + ", t = " + format("%g", r.time) + ": " +
                               iterationsText(r) + ", residual " + format("%.3g", r.residual) + ", " +
                               format("%.3f", r.seconds) + " s");
      if (step == model_.steps) solver_->releaseSolveMemory();
      if (step % model_.outputEvery == 0 || step == model_.steps) write(step, r.time, &balance);
      log_.progress(step, model_.steps);
      checkpoint();
    }
  }

  void checkpoint() const {
    if (request_.checkpoint) request_.checkpoint();
  }

  std::string iterationsText(const NonlinearStepReport& r) const {
    return thermal::iterationsText(solver_->nonlinear(), r);
  }

  void logNewton(const NewtonIteration& it) {
    if (!log_.enabled(Log::Phase)) return;
    std::string text = "  Newton iteration " + std::to_string(it.iteration) + ": residual " +
                       format("%.3e", it.residual);
    if (it.iteration > 0) {
      text += ", step " + format("%g", it.step) + (it.picard ? " (Picard)" : "") + ", " +
              counted(it.linearIterations, "linear iteration");
    }
    log_.line(Log::Phase, text);
  }

  // The files of an output time; balance: none at the start of a
  // transient run.
  void write(int step, double time, const HeatBalance* balance) {
    const std::string phase = phase_;
    phase_ = "writing the results of " + (model_.transient ? "step " + std::to_string(step) : "the steady solve");
    Stopwatch watch;
    const std::vector<double> flux = solver_->cellHeatFlux(T_, time);
    OutputState state;
    state.step = step;
    state.time = time;
    state.temperature = &T_;
    state.heatFlux = &flux;
    for (const LocatedPoint& at : probes_) state.probes.push_back(solver_->probe(at, T_));
    const BalanceRow row = balance ? balanceRow(*balance) : BalanceRow{};
    if (balance) state.balance = &row;
    if (results_) results_->write(state);
    written_ = step;
    writtenTime_ = time;
    if (!state.probes.empty()) logProbes(time, state.probes);
    keep(state, flux);
    if (balance) keepBalance(time, *balance);
    times_.write += watch.seconds();
    phase_ = phase;
  }

  // The output time in the session's result: every one with keepFields,
  // else the last temperature only.
  void keep(const OutputState& state, const std::vector<double>& flux) {
    SessionOutput out;
    out.step = state.step;
    out.time = state.time;
    out.temperature = T_;
    out.probes = state.probes;
    if (request_.keepFields) out.heatFlux = flux;
    else result_->outputs.clear();
    result_->outputs.push_back(std::move(out));
  }

  // "time", the balance columns, "source", "stored", "imbalance".
  std::vector<std::string> heatColumns() const {
    std::vector<std::string> columns = {"time"};
    for (const std::string& c : balanceColumns(model_)) columns.push_back(c);
    for (const char* c : {"source", "stored", "imbalance"}) columns.push_back(c);
    return columns;
  }

  void keepBalance(double time, const HeatBalance& balance) {
    const std::vector<double> values = balanceValues(balance);
    std::vector<double> row = {time};
    row.insert(row.end(), values.begin(), values.end());
    row.insert(row.end(), {balance.source, balance.stored, balance.imbalance});
    result_->heatRows.push_back(std::move(row));
    lastBalance_ = balance;
    balanceTime_ = time;
  }

  // The heat balance of the last output time as a small table.
  void logBalance() {
    if (!log_.enabled(Log::Step)) return;
    const std::vector<std::string> names = balanceColumns(model_);
    const std::vector<double> values = balanceValues(lastBalance_);
    std::ostringstream s;
    s << "heat balance at t = " << balanceTime_ << " (W entering the body):";
    std::size_t width = 9;
    for (const std::string& n : names) width = std::max(width, n.size());
    const auto row = [&](const std::string& name, double value) {
      s << "\n  " << name << std::string(width - name.size(), ' ') << "  " << format("% .6e", value);
    };
    for (std::size_t i = 0; i < names.size(); ++i) row(names[i], values[i]);
    row("source", lastBalance_.source);
    if (model_.transient) row("stored", lastBalance_.stored);
    row("imbalance", lastBalance_.imbalance);
    log_.line(Log::Step, s.str());
  }

  void logProbes(double time, const std::vector<double>& values) {
    log_.line(Log::Step, probeLine(time, options_.probes, values));
  }

  void report() {
    const auto [lo, hi] = std::minmax_element(T_.begin(), T_.end());
    if (lo != T_.end()) {
      const double* pl = mesh_.point(static_cast<std::size_t>(lo - T_.begin()));
      const double* ph = mesh_.point(static_cast<std::size_t>(hi - T_.begin()));
      log_.line(Log::Step, "temperature: min " + format("%.6g", *lo) + " at " + pointText(pl) + ", max " +
                               format("%.6g", *hi) + " at " + pointText(ph));
    }
    logBalance();
    if (results_)
      for (const std::string& path : results_->paths()) log_.line(Log::Step, "wrote " + path);
    const PhaseTimes solve = solver_->times();
    log_.line(Log::Phase, "time: read " + format("%.3f", times_.read) + " s, set-up " +
                              format("%.3f", solve.setup) + " s, assemble " + format("%.3f", solve.assembly) +
                              " s, multigrid set-up " + format("%.3f", solve.preconditioner) + " s, solve " +
                              format("%.3f", solve.solve) + " s, write " + format("%.3f", times_.write) + " s");
    const std::size_t peak = peakMemoryBytes();
    log_.line(Log::Phase, "peak memory " + format("%.1f", peak / 1048576.0) + " MiB, " +
                              format("%.0f", static_cast<double>(peak) / std::max<std::size_t>(1, mesh_.nodeCount())) +
                              " bytes per node");
  }

  struct Times {
    double read = 0, setUp = 0, write = 0;
  };

  const SessionRequest& request_;
  const Options& options_;
  Log& log_;
  std::shared_ptr<SessionResult> result_;  // filled as the run goes; a failed solve's partial result
  Mesh& mesh_;                             // the result's
  Model model_;
  std::unique_ptr<FieldSolver> solver_;
  std::vector<LocatedPoint> probes_;
  std::unique_ptr<Results> results_;
  std::vector<double> T_;
  HeatBalance lastBalance_;
  double balanceTime_ = 0.0;
  Times times_;
  std::string phase_;    // what the run is doing, for a stop or a failure
  int written_ = -1;     // the last output step in place
  double writtenTime_ = 0.0;
};

// The thread count of a run, the caller's restored after it.
class ThreadCount {
public:
  explicit ThreadCount(int threads) : saved_(omp_get_max_threads()) {
    if (threads > 0) omp_set_num_threads(threads);
  }
  ~ThreadCount() { omp_set_num_threads(saved_); }
  ThreadCount(const ThreadCount&) = delete;
  ThreadCount& operator=(const ThreadCount&) = delete;

private:
  int saved_;
};

}  // namespace

SessionResult runSession(const SessionRequest& request, Log& log) {
  const ThreadCount threads(request.options.threads);
  std::optional<OutputLock> lock;  // one run per output base
  if (request.writeFiles) {
    checkResultsSpareInputs(request.options, {request.options.mesh, request.options.model});
    lock.emplace(request.options.base);
  }
  HeatRun run(request, log);
  return run.run();
}

int runThermal(const Options& options) {
  Log log(options.verbosity);
  if (options.view && !viewerAvailable()) {
    log.error("--view: this build has no viewer; install freeglut3-dev and libgl1-mesa-dev and rebuild");
    return EXIT_BAD_INPUT;
  }
  const InterruptHandlers interrupts;
  try {
    SessionRequest request;
    request.options = options;
    const int wanted = options.threads > 0 ? options.threads : omp_get_max_threads();
    request.options.threads = startThreads(wanted);
    if (request.options.threads < wanted)
      log.line(Log::Warning, "the address-space limit (ulimit -v) leaves room for the stacks of " +
                                 std::to_string(request.options.threads) + " of " + std::to_string(wanted) +
                                 " threads; running " + std::to_string(request.options.threads));
    const SessionResult result = runSession(request, log);
    if (options.view) showInViewer(result.mesh, result.outputs.back().temperature);
    return EXIT_DONE;
  } catch (const InputError& e) {
    log.error(e.what());
    return EXIT_BAD_INPUT;
  } catch (const SolveError& e) {
    log.error(e.what());
    return EXIT_NOT_CONVERGED;
  } catch (const StopRequest& stop) {
    log.error("stopped by " + signalName(stop.signal()) + " " + stop.where());
    return stoppedStatus(stop.signal());
  } catch (const SystemError& e) {
    log.error(e.what());
    return EXIT_SYSTEM;
  } catch (const std::bad_alloc&) {
    log.error("out of memory; the problem does not fit in this machine (see --backend petsc)");
    return EXIT_SYSTEM;
  }
}

}  // namespace thermal
