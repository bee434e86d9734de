#include "app/Run.h"

#include <omp.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <sstream>

#include "app/Interrupt.h"
#include "app/Log.h"
#include "app/MachineLoad.h"
#include "app/OutputLock.h"
#include "app/OutputPaths.h"
#include "app/Results.h"
#include "app/Session.h"
#include "app/ThreadStart.h"
#include "app/View.h"
#include "app/WriterThread.h"
#include "assembly/ContactSplit.h"
#include "core/Affinity.h"
#include "core/Error.h"
#include "core/Interruption.h"
#include "core/Version.h"
#include "mesh/MshReader.h"
#include "mesh/ResultReader.h"
#include "model/Model.h"
#include "nonlinear/InputChecks.h"
#include "solve/FieldSolver.h"
#include "solve/RunBackend.h"
#ifdef THERMAL_HAVE_PETSC
#include <petscsys.h>

#include "output/TextFormat.h"
#include "petsc/Collective.h"
#include "petsc/DistributedRun.h"
#endif
#include "solve/TimeStepper.h"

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

// The thread count of a time step: one fewer while a result is written
// beside it, so that the writer has a core of its own (0: unchanged).
int threadsBesideWriter(bool writing) {
  const int threads = omp_get_max_threads();
  return writing && threads > 2 ? threads - 1 : 0;
}

// The stages of one run, in the order they happen, on the back end given
// (the whole mesh in this process, or this rank's part of it).
class HeatRun {
public:
  HeatRun(const SessionRequest& request, Log& log, RunBackend& backend, std::shared_ptr<SessionResult> result)
      : request_(request), options_(request.options), log_(log), backend_(backend), result_(std::move(result)) {}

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
      if (!backend_.describesBeforeSetUp()) logHeader();
      checkpoint();
      try {
        if (model().transient) solveTransient();
        else solveSteady();
      } catch (const SolveError& e) {
        backend_.waitForWrites();
        solver_.reset();
        throw SessionSolveError(e, result_);
      }
      finishWrites();
      stage("reporting");
      report();
      if (!request_.keepFields) keepLastField();
    } catch (const StopRequest& stop) {
      backend_.waitForWrites();  // the output times begun are put in place
      throw StopRequest(stop.signal(), "while " + phase_ + "; " + keptText());
    } catch (const std::bad_alloc& e) {
      throw SystemError("", outOfMemoryText(phase_, e));
    }
    return std::move(*result_);
  }

private:
  const Model& model() const { return backend_.model(); }

  // The phase that begins, and a safe point to stop at before it does.
  void stage(const std::string& phase) {
    phase_ = phase;
    backend_.stopPoint(phase);
  }

  std::string keptText() const {
    if (written_ < 0 || !request_.writeFiles) return "no result was written";
    if (!model().transient) return "the results are written";
    return "the results of the output times up to step " + std::to_string(written_) + " (t = " +
           format("%g", writtenTime_) + ") are written";
  }

  // Before anything is read the logging process makes sure the results
  // have a place: no result over an input, the output base's lock (which
  // also finds a folder that cannot take files).
  void readInput() {
    const std::string noView = options_.view ? backend_.whyNoView() : "";
    backend_.together([&] {
      if (!noView.empty()) throw InputError(noView);
      if (!request_.writeFiles || !backend_.logs()) return;
      checkResultsSpareInputs(options_, {options_.mesh, options_.model});
      lock_.emplace(options_.base);
    });
    backend_.readInput(options_.mesh, options_.model, request_.modelText,
                       [this](const std::string& warning) { log_.line(Log::Warning, warning); });
    result_->transient = model().transient;
    backend_.together([&] {
      if (model().hasStartTime) start_.time = model().startTime;
      if (!model().initialField.empty()) readInitialField();
      if (model().transient) plan_ = planTimeSteps(model(), start_);
    });
    if (backend_.describesBeforeSetUp()) logHeader();
  }

  // Every coefficient at every point and the steady problem's bodies,
  // before anything is allocated for the solve (where the back end checks
  // them before its set-up).
  void checkInput() {
    Stopwatch watch;
    if (backend_.checkInput()) log_.line(Log::Phase, "input checked in " + format("%.3f", watch.seconds()) + " s");
  }

  void logHeader() {
    log_.line(Log::Step, "thermal " THERMAL_VERSION ": " + options_.mesh + ": " + backend_.meshSummary() + ", " +
                             (model().transient ? "transient" : "steady") + "; " + backend_.processText() +
                             ", solver " + backend_.solverText(options_.solver) + ", rtol " +
                             format("%g", options_.rtol));
  }

  // initialField: the field of a result on this mesh, its time and step
  // the run's start (startTime overrides the time).
  void readInitialField() {
    const int line = model().lineOf("initialField");
    stored_ = backend_.readStartField(model().initialField, model().file, line);
    if (!model().hasStartTime && stored_.hasTime) start_.time = stored_.time;
    start_.step = model().transient ? stored_.step : 0;
    refuseToWriteOver(options_.mshBase + ".msh", options_.writeMsh, line);
    refuseToWriteOver(options_.base + ".vtu", options_.writeVtu && !model().transient, line);
  }

  void refuseToWriteOver(const std::string& output, bool written, int line) const {
    std::error_code error;
    if (written && std::filesystem::equivalent(output, model().initialField, error))
      throw InputError(model().file, line, "initialField " + model().initialField +
                                              " is the file this run writes: give another output base (-o)");
  }

  // A restart from the .pvd this run writes continues that run's series
  // and tables.
  bool continuesSeries() const {
    std::error_code error;
    return !stored_.series.empty() && std::filesystem::equivalent(options_.base + ".pvd", model().initialField, error);
  }

  // The entries of a continued .pvd before the start (the start itself is
  // listed again as the run's first output).
  std::vector<KeptStep> keptSteps() const {
    if (!continuesSeries()) return {};
    std::vector<KeptStep> kept;
    for (const SeriesEntry& e : stored_.series)
      if (e.time < start_.time && e.step < start_.step) kept.push_back(KeptStep{e.step, e.time, e.file});
    return kept;
  }

  void setUp() {
    solver_ = backend_.makeSolver(solverSettings(options_), options_.solver);
    if (log_.enabled(Log::Phase) || request_.checkpoint) {
      solver_->setNewtonLog([this](int, double, const NewtonIteration& it) {
        logNewton(it);
        checkpoint();
      });
    }
    for (const std::string& note : solver_->setupNotes()) log_.line(Log::Phase, note);
    backend_.openOutputs(outputPlan(), *solver_);
    result_->heatColumns = heatColumns();
  }

  OutputPlan outputPlan() const {
    OutputPlan plan;
    plan.base = options_.base;
    plan.mshBase = options_.mshBase;
    plan.vtu = options_.writeVtu;
    plan.msh = options_.writeMsh;
    plan.msh22 = options_.msh22;
    plan.transient = model().transient;
    plan.probes = options_.probes;
    plan.balanceColumns = balanceColumns(model());
    plan.writeFiles = request_.writeFiles;
    if (!model().initialField.empty()) {
      plan.keptSteps = keptSteps();
      if (model().transient && continuesSeries()) plan.continuedAt = start_.time;
      plan.input = stored_.file;
    }
    return plan;
  }

  // initialTemp, or initialField's field (for a steady run the first guess)
  std::vector<double> startField() {
    if (model().initialField.empty()) return solver_->initialField();
    return std::move(stored_.temperature);
  }

  void solveSteady() {
    stage("solving the steady problem");
    T_ = startField();
    NonlinearStepReport r;
    backend_.together([&] { r = solver_->solveSteady(T_); });
    log_.line(Log::Step, "steady solve: " + iterationsText(r) + ", residual " + format("%.3g", r.residual) + ", " +
                             format("%.3f", r.seconds) + " s");
    solver_->releaseSolveMemory();
    HeatBalance balance;
    backend_.together([&] { balance = solver_->steadyBalance(T_); });
    write(0, 0.0, &balance);
  }

  // The steps of the plan (solve/TimeStepper.h), the field written at the
  // start, every outputEvery-th step, the output times and the end.
  void solveTransient() {
    stage("setting the initial field");
    T_ = startField();
    StepHooks hooks;
    hooks.advance = [this](std::vector<double>& T, const TimeStep& step, HeatBalance* balance) {
      stage("solving time step " + std::to_string(step.step));
      NonlinearStepReport r;
      const ThreadCount threads(threadsBesideWriter(backend_.writing()));
      try {
        backend_.together([&] { r = solver_->advance(T, step, balance); });
      } catch (const RunFailure& failure) {
        if (failure.status != EXIT_NOT_CONVERGED) throw;
        failedOnRanks_ = true;
        throw SolveError(failure.message);  // the stepper's to handle, as in one process
      }
      return r;
    };
    hooks.write = [this](int step, double time, const HeatBalance* balance) { write(step, time, balance); };
    hooks.log = [this](const std::string& line) { log_.line(Log::Step, line); };
    hooks.progress = [this](int done, int total) { log_.progress(done, total); };
    hooks.afterStep = [this] { checkpoint(); };
    hooks.globalMax = [this](double value) { return backend_.maxOver(value); };
    try {
      runTimeSteps(*solver_, plan_, T_, hooks);
    } catch (const SolveError& e) {
      if (failedOnRanks_) throw RunFailure(EXIT_NOT_CONVERGED, e.what());  // every rank has it
      throw;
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
    phase_ = "writing the results of " + (model().transient ? "step " + std::to_string(step) : "the steady solve");
    Stopwatch watch;
    std::vector<double> flux = solver_->cellHeatFlux(T_, time);
    std::vector<double> probes;
    if (model().transient && !request_.keepFields) {  // the next steps solve while the files are written
      probes = backend_.writeFieldBeside(step, time, T_, std::move(flux), balance, *solver_);
    } else {
      probes = backend_.writeField(step, time, T_, flux, balance, *solver_);
      keep(step, time, probes, flux);
    }
    written_ = step;
    writtenTime_ = time;
    if (!probes.empty()) log_.line(Log::Step, probeLine(time, options_.probes, probes));
    if (balance) keepBalance(time, *balance);
    writeSeconds_ += watch.seconds();
    phase_ = phase;
  }

  // The last files in place; the time spent waiting for them counts as
  // writing.
  void finishWrites() {
    Stopwatch watch;
    backend_.finish();
    writeSeconds_ += watch.seconds();
  }

  // The output time in the session's result, with keepFields.
  void keep(int step, double time, const std::vector<double>& probes, const std::vector<double>& flux) {
    if (!request_.keepFields) return;
    SessionOutput out;
    out.step = step;
    out.time = time;
    out.temperature = T_;
    out.heatFlux = flux;
    out.probes = probes;
    result_->outputs.push_back(std::move(out));
  }

  // Without keepFields the result holds the last field only, moved there
  // once the run is done (no copy while it runs).
  void keepLastField() {
    SessionOutput out;
    out.temperature = std::move(T_);
    result_->outputs.push_back(std::move(out));
  }

  // "time", the balance columns, "source", "stored", "imbalance".
  std::vector<std::string> heatColumns() const {
    std::vector<std::string> columns = {"time"};
    for (const std::string& c : balanceColumns(model())) columns.push_back(c);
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
    const std::vector<std::string> names = balanceColumns(model());
    const std::vector<double> values = balanceValues(lastBalance_);
    std::ostringstream s;
    s << "heat balance at t = " << balanceTime_ << " (W entering the body):";
    std::size_t width = 9;
    for (const std::string& n : names) width = std::max(width, n.size());
    const auto row = [&](const std::string& name, double value) {
      s << "\n  " << name << std::string(width - name.size(), ' ') << "  " << format("% .6e", value);
    };
    const std::size_t firstContact = names.size() - model().contact.size();  // the contact columns come last
    for (std::size_t i = 0; i < names.size(); ++i) {
      row(names[i], values[i]);
      if (i >= firstContact) s << "  (contact, from its - side to its + side; not in the balance)";
    }
    row("source", lastBalance_.source);
    if (model().transient) row("stored", lastBalance_.stored);
    row("imbalance", lastBalance_.imbalance);
    log_.line(Log::Step, s.str());
  }

  void report() {
    const FieldExtremes e = backend_.extremes(T_);
    if (e.found)
      log_.line(Log::Step, "temperature: min " + format("%.6g", e.low) + " at " + pointText(e.lowAt.data()) +
                               ", max " + format("%.6g", e.high) + " at " + pointText(e.highAt.data()));
    logBalance();
    for (const std::string& path : backend_.paths()) log_.line(Log::Step, "wrote " + path);
    const PhaseTimes solve = solver_->times();
    std::string times = "time: ";
    for (const auto& [name, seconds] : backend_.inputPhases()) times += name + " " + format("%.3f", seconds) + " s, ";
    log_.line(Log::Phase, times + "set-up " + format("%.3f", solve.setup) + " s, assemble " +
                              format("%.3f", solve.assembly) + " s, " + backend_.preconditionerPhase() + " " +
                              format("%.3f", solve.preconditioner) + " s, solve " + format("%.3f", solve.solve) +
                              " s, write " + format("%.3f", writeSeconds_) + " s");
    log_.line(Log::Phase, backend_.memoryLine(peakMemoryBytes()));
  }

  const SessionRequest& request_;
  const Options& options_;
  Log& log_;
  RunBackend& backend_;
  std::shared_ptr<SessionResult> result_;  // filled as the run goes; a failed solve's partial result
  std::unique_ptr<FieldSolver> solver_;
  TimePlan plan_;
  bool failedOnRanks_ = false;  // a step failed on some rank of a distributed run
  RunStart start_;
  StoredField stored_;  // initialField's
  std::vector<double> T_;
  HeatBalance lastBalance_;
  double balanceTime_ = 0.0;
  double writeSeconds_ = 0.0;
  std::optional<OutputLock> lock_;  // one run per output base, on the logging process
  std::string phase_;  // what the run is doing, for a stop or a failure
  int written_ = -1;   // the last output step in place
  double writtenTime_ = 0.0;
};

// The serial back end: the whole mesh in this process, all its cores.
class SerialBackend final : public RunBackend {
public:
  // mesh: where the mesh goes (the session's result keeps it).
  explicit SerialBackend(Mesh& mesh) : mesh_(mesh) {}

  bool logs() const override { return true; }
  void together(const std::function<void()>& work) override { work(); }
  void stopPoint(const std::string&) override { interruption::throwIfStopRequested(); }
  int failAlone(int status, const std::string&) override { return status; }

  void readInput(const std::string& meshPath, const std::string& modelPath,
                 const std::optional<std::string>& modelText, const Warn& warn) override {
    Stopwatch watch;
    mesh_ = readMesh(meshPath);
    for (const std::string& warning : mesh_.warnings) warn(warning);
    model_ = modelText ? parseModel(*modelText, modelPath, mesh_) : readModel(modelPath, mesh_);
    splitContactNodes(mesh_, model_);
    if (mesh_.periodic.present() && !model_.periodic) warn(mesh_.periodic.unused);
    readSeconds_ = watch.seconds();
  }
  const Model& model() const override { return model_; }
  bool checkInput() override {
    checkModelInput(mesh_, model_);
    return true;
  }
  std::string meshSummary() const override {
    std::ostringstream s;
    s << mesh_.dim << "-D, " << mesh_.nodeCount() << " nodes, " << mesh_.cells.size() << " cells, "
      << mesh_.pieces.size() << " boundary pieces";
    return s.str();
  }
  std::string processText() const override { return counted(omp_get_max_threads(), "thread"); }
  std::string solverText(const std::string& name) const override { return name; }
  bool describesBeforeSetUp() const override { return true; }

  std::unique_ptr<FieldSolver> makeSolver(const SolverSettings& settings, const std::string&) override {
    return makeFieldSolver(mesh_, model_, settings);
  }
  void openOutputs(const OutputPlan& plan, const FieldSolver& solver) override {
    probes_ = solver.locate(plan.probes);
    if (!plan.writeFiles) return;
    ResultSettings r;
    r.base = plan.base;
    r.mshBase = plan.mshBase;
    r.vtu = plan.vtu;
    r.msh = plan.msh;
    r.msh22 = plan.msh22;
    r.transient = plan.transient;
    r.probes = plan.probes;
    r.keptSteps = plan.keptSteps;
    r.continuedAt = plan.continuedAt;
    r.input = plan.input;
    results_ = std::make_unique<Results>(r, mesh_);
    results_->startHeatBalance(plan.balanceColumns);
  }
  std::vector<double> writeField(int step, double time, const std::vector<double>& T, const std::vector<double>& q,
                                 const HeatBalance* balance, const FieldSolver& solver) override {
    writer_.wait();  // the output times in order
    OutputState state;
    state.step = step;
    state.time = time;
    state.temperature = &T;
    state.heatFlux = &q;
    for (const LocatedPoint& at : probes_) state.probes.push_back(solver.probe(at, T));
    const BalanceRow row = balance ? balanceRow(*balance) : BalanceRow{};
    if (balance) state.balance = &row;
    if (results_) results_->write(state);
    return state.probes;
  }
  std::vector<double> writeFieldBeside(int step, double time, std::vector<double> T, std::vector<double> q,
                                       const HeatBalance* balance, const FieldSolver& solver) override {
    std::vector<double> probes;
    for (const LocatedPoint& at : probes_) probes.push_back(solver.probe(at, T));
    if (!results_) return probes;
    const bool hasRow = balance != nullptr;
    const BalanceRow row = hasRow ? balanceRow(*balance) : BalanceRow{};
    writer_.start([this, step, time, T = std::move(T), q = std::move(q), probes, hasRow, row] {
      OutputState state;
      state.step = step;
      state.time = time;
      state.temperature = &T;
      state.heatFlux = &q;
      state.probes = probes;
      if (hasRow) state.balance = &row;
      results_->write(state);
    });
    return probes;
  }
  bool writing() const override { return writer_.busy(); }
  void waitForWrites() override { writer_.wait(); }
  void finish() override {
    writer_.wait();
    if (results_) results_->finish();
  }
  std::vector<std::string> paths() const override {
    return results_ ? results_->paths() : std::vector<std::string>();
  }

  FieldExtremes extremes(const std::vector<double>& T) const override {
    FieldExtremes e;
    const auto [lo, hi] = std::minmax_element(T.begin(), T.end());
    if (lo == T.end()) return e;
    e.found = true;
    e.low = *lo;
    e.high = *hi;
    std::copy_n(mesh_.point(static_cast<std::size_t>(lo - T.begin())), 3, e.lowAt.begin());
    std::copy_n(mesh_.point(static_cast<std::size_t>(hi - T.begin())), 3, e.highAt.begin());
    return e;
  }
  std::vector<std::pair<std::string, double>> inputPhases() const override { return {{"read", readSeconds_}}; }
  std::string preconditionerPhase() const override { return "multigrid set-up"; }
  std::string memoryLine(std::size_t peak) const override {
    return "peak memory " + format("%.1f", peak / 1048576.0) + " MiB, " +
           format("%.0f", static_cast<double>(peak) / std::max<std::size_t>(1, mesh_.nodeCount())) +
           " bytes per node";
  }
  std::string whyNoView() const override { return ""; }
  StoredField readStartField(const std::string& path, const std::string& modelFile, int line) override {
    StoredField stored;
    try {
      stored = readStoredField(path, mesh_.nodeCount(), mesh_.file);
    } catch (const InputError& e) {
      throw InputError(modelFile, line, std::string("initialField: ") + e.what());
    }
    checkFieldMatchesMesh(stored, mesh_, modelFile, line);
    std::vector<double>().swap(stored.xyz);
    return stored;
  }
  double maxOver(double value) const override { return value; }

private:
  Mesh& mesh_;
  Model model_;
  double readSeconds_ = 0.0;
  std::vector<LocatedPoint> probes_;
  std::unique_ptr<Results> results_;
  WriterThread writer_;  // after results_: it ends first
};

// A failure this process met alone: the back end ends the run (the
// distributed one stops every process) or the error is logged here.
int failedAlone(Log& log, RunBackend& backend, int status, const std::string& message) {
  const int end = backend.failAlone(status, message);
  log.error(message);
  return end;
}

// The exit status of the driver's run on a back end, errors logged; done:
// the result of a run that completed.
int runOn(const Options& options, Log& log, RunBackend& backend, std::shared_ptr<SessionResult> result,
          SessionResult* done) {
  // (the thread count is set by the caller)
  try {
    SessionRequest request;
    request.options = options;
    HeatRun run(request, log, backend, std::move(result));
    SessionResult finished = run.run();
    if (done) *done = std::move(finished);
    return EXIT_DONE;
  } catch (const RunFailure& failure) {
    if (backend.logs()) log.error(failure.message);
    return failure.status;
  } catch (const InputError& e) {
    return failedAlone(log, backend, EXIT_BAD_INPUT, e.what());
  } catch (const SolveError& e) {
    return failedAlone(log, backend, EXIT_NOT_CONVERGED, e.what());
  } catch (const StopRequest& stop) {
    return failedAlone(log, backend, stoppedStatus(stop.signal()),
                       "stopped by " + signalName(stop.signal()) + " " + stop.where());
  } catch (const SystemError& e) {
    return failedAlone(log, backend, EXIT_SYSTEM, e.what());
  } catch (const std::bad_alloc&) {
    return failedAlone(log, backend, EXIT_SYSTEM,
                       "out of memory; the problem does not fit in this machine (see --backend petsc)");
  } catch (const std::exception& e) {
    return failedAlone(log, backend, EXIT_BAD_INPUT, e.what());
  }
}

// -t, else OMP_NUM_THREADS, else the cores that are idle now (said in the
// log when other programs keep some busy).
int threadsOfRun(const Options& options, Log& log) {
  if (options.threads > 0) return options.threads;
  const char* set = std::getenv("OMP_NUM_THREADS");
  if (set && *set) return omp_get_max_threads();
  const MachineLoad load = machineLoadNow();
  if (load.busy > 0)
    log.line(Log::Phase, counted(load.idle(), "thread") + ": other programs keep " + std::to_string(load.busy) +
                             " of the " + std::to_string(load.allowed) + " cores busy (-t sets the count)");
  return load.idle();
}

// More threads than the cores this process may run on take turns on them,
// and every barrier of the solve waits for the one descheduled: said once.
void warnOfThreadsAboveCores(int threads, bool underLauncher, Log& log) {
  const int cores = allowedCores();
  if (threads <= cores) return;
  const std::string fix = underLauncher ? "mpirun binds each process to " + counted(cores, "core") +
                                              ": add --bind-to none, or --map-by slot:PE=" + std::to_string(threads)
                                        : "taskset or the container limits it; -t " + std::to_string(cores) +
                                              " runs as fast";
  log.line(Log::Warning, counted(threads, "thread") + " on the " + counted(cores, "core") +
                             " this process may run on take turns (" + fix + ")");
}

// The serial back end on each of several processes of mpirun would run the
// whole solve once per process, all writing the same files: refused on
// every process (status 2), pointing to the PETSc back end.
int runSerial(const Options& options) {
  const int processes = launcherProcessCount();
  if (processes > 1) {
    std::cerr << "thermal: started by an MPI launcher on " << processes
              << " processes with the serial back end, which would solve the whole problem on each of them: add "
                 "--backend petsc to run one solve distributed over them (or run thermal without mpirun)\n";
    return EXIT_USAGE;
  }
  Log log(options.verbosity);
  if (options.view && !viewerAvailable()) {
    log.error("--view: this build has no viewer; install freeglut3-dev and libgl1-mesa-dev and rebuild");
    return EXIT_BAD_INPUT;
  }
  const InterruptHandlers interrupts;
  const int wanted = threadsOfRun(options, log);
  warnOfThreadsAboveCores(wanted, false, log);
  const int started = startThreads(wanted);
  if (started < wanted)
    log.line(Log::Warning, "the address-space limit (ulimit -v) leaves room for the stacks of " +
                               std::to_string(started) + " of " + std::to_string(wanted) + " threads; running " +
                               std::to_string(started));
  const ThreadCount threads(started);
  const auto result = std::make_shared<SessionResult>();
  SerialBackend backend(result->mesh);
  SessionResult done;
  const int status = runOn(options, log, backend, result, &done);
  if (status == EXIT_DONE && options.view) showInViewer(done.mesh, done.outputs.back().temperature);
  return status;
}

#ifdef THERMAL_HAVE_PETSC
// The options as agreeOnOptions compares them: one line each, and the
// PETSc options as given.
std::vector<std::string> optionLines(const Options& o) {
  const auto number = [](double v) {
    std::string text;
    appendNumber(text, v);  // the shortest text that reads back as v
    return text;
  };
  std::vector<std::string> lines = {"MESH " + o.mesh,
                                    "--model " + o.model,
                                    "--output " + o.base,
                                    std::string("--format ") + (o.writeVtu ? "vtu" : "") + (o.writeMsh ? ",msh" : ""),
                                    "--rtol " + number(o.rtol),
                                    "--solver " + o.solver,
                                    "--threads " + std::to_string(o.threads),
                                    "--verbosity " + std::to_string(o.verbosity),
                                    "--backend " + o.backend,
                                    std::string("--root-read ") + (o.rootRead ? "yes" : "no"),
                                    "--partition " + o.partition};
  std::string probes = "--probe";
  for (const auto& p : o.probes) probes += " " + number(p[0]) + "," + number(p[1]) + "," + number(p[2]);
  lines.push_back(probes);
  std::string passed = "PETSc options";
  for (const std::string& a : o.petscArguments) passed += " " + a;
  lines.push_back(passed);
  return lines;
}

int runDistributed(const Options& options) {
  const PetscSession session(options.petscArguments);
  if (!session.started()) {
    Log(options.verbosity).error("PETSc could not start (is this run under mpirun, with PETSc's MPI?)");
    return EXIT_BAD_INPUT;
  }
  const MPI_Comm comm = PETSC_COMM_WORLD;
  int rank = 0;
  MPI_Comm_rank(comm, &rank);
  const InterruptHandlers interrupts;
  Log log(rank == 0 ? options.verbosity : -1);
  try {
    agreeOnOptions(comm, optionLines(options));
  } catch (const RunFailure& failure) {
    if (rank == 0) log.error(failure.message);
    return failure.status;
  }
  if (options.threads > 0) warnOfThreadsAboveCores(options.threads, true, log);
  const std::unique_ptr<RunBackend> backend = makeDistributedBackend(comm, options.threads, options.rootRead, options.partition);
  return runOn(options, log, *backend, std::make_shared<SessionResult>(), nullptr);
}
#else
int runDistributed(const Options& options) {
  Log(options.verbosity).error("--backend petsc: this build has no PETSc back end; install petsc-dev "
                               "(scripts/install-deps.sh --mpi) and rebuild");
  return EXIT_BAD_INPUT;
}
#endif

}  // namespace

SessionResult runSession(const SessionRequest& request, Log& log) {
  const ThreadCount threads(request.options.threads);
  const auto result = std::make_shared<SessionResult>();
  SerialBackend backend(result->mesh);
  HeatRun run(request, log, backend, result);
  return run.run();
}

int runThermal(const Options& options) {
  return options.backend == "petsc" ? runDistributed(options) : runSerial(options);
}

}  // namespace thermal
