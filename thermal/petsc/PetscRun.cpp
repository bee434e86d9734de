#include "petsc/PetscRun.h"

#include <omp.h>
#include <petscksp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "app/Interrupt.h"
#include "app/Log.h"
#include "app/OutputLock.h"
#include "app/OutputPaths.h"
#include "assembly/HeatProblem.h"
#include "core/Error.h"
#include "core/Version.h"
#include "fem/CellCheck.h"
#include "model/Model.h"
#include "petsc/Collective.h"
#include "petsc/Distribute.h"
#include "petsc/Exchange.h"
#include "petsc/PartitionedMsh.h"
#include "nonlinear/InputChecks.h"
#include "output/ResultCsv.h"
#include "output/TextFormat.h"
#include "petsc/GatheredMsh.h"
#include "petsc/PetscBackend.h"
#include "petsc/PieceOutput.h"
#include "petsc/RankDofs.h"
#include "solve/FieldSolver.h"

namespace thermal {
namespace {

bool isPetscOption(const std::string& a) {
  if (a.size() < 3 || a[0] != '-' || !std::isalpha(static_cast<unsigned char>(a[1]))) return false;
  // a thermal short option with its value attached (-v3, -t4) is not one
  return !std::all_of(a.begin() + 2, a.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// PetscInitialize and PetscFinalize around a run; PETSc errors come back as
// codes (check() makes them exceptions) instead of being printed.
class PetscSession {
public:
  explicit PetscSession(std::vector<std::string> args) : args_(std::move(args)) {
    for (std::string& a : args_) pointers_.push_back(a.data());
    pointers_.push_back(nullptr);
    int argc = static_cast<int>(args_.size());
    char** argv = pointers_.data();
    status_ = PetscInitialize(&argc, &argv, nullptr, nullptr);
    if (status_ == 0) PetscPushErrorHandler(PetscReturnErrorHandler, nullptr);
  }
  ~PetscSession() {
    if (status_ == 0) PetscFinalize();
  }
  PetscSession(const PetscSession&) = delete;
  PetscSession& operator=(const PetscSession&) = delete;

  bool started() const { return status_ == 0; }

private:
  std::vector<std::string> args_;
  std::vector<char*> pointers_;
  PetscErrorCode status_ = 1;
};

// OpenMP threads per rank: --threads, else this machine's cores shared
// among the ranks on it.
int threadsPerRank(const Options& options, MPI_Comm comm) {
  if (options.threads > 0) return options.threads;
  MPI_Comm node = MPI_COMM_NULL;
  MPI_Comm_split_type(comm, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &node);
  int local = 1;
  MPI_Comm_size(node, &local);
  MPI_Comm_free(&node);
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return std::max(1, cores / local);
}

// The whole text of the model file (the serial reader's checks).
std::string readModelText(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) throw InputError(path, 0, "is a directory, not a model file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError(path, 0, "cannot open the model file");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw InputError(path, 0, "cannot read the model file");
  return text.str();
}

void broadcastText(MPI_Comm comm, std::string& text) {
  std::uint64_t n = text.size();
  MPI_Bcast(&n, 1, MPI_UINT64_T, 0, comm);
  text.resize(n);
  MPI_Bcast(text.data(), static_cast<int>(n), MPI_CHAR, 0, comm);
}

// The union over all ranks of a set of group tags.
std::set<int> unionOver(MPI_Comm comm, const std::set<int>& mine) {
  int size = 1;
  MPI_Comm_size(comm, &size);
  const std::vector<int> local(mine.begin(), mine.end());
  const int n = static_cast<int>(local.size());
  std::vector<int> counts(static_cast<std::size_t>(size)), starts(static_cast<std::size_t>(size), 0);
  MPI_Allgather(&n, 1, MPI_INT, counts.data(), 1, MPI_INT, comm);
  for (int r = 1; r < size; ++r) starts[static_cast<std::size_t>(r)] = starts[static_cast<std::size_t>(r) - 1] + counts[static_cast<std::size_t>(r) - 1];
  std::vector<int> all(static_cast<std::size_t>(starts.back() + counts.back()));
  MPI_Allgatherv(local.data(), n, MPI_INT, all.data(), counts.data(), starts.data(), MPI_INT, comm);
  return std::set<int>(all.begin(), all.end());
}

// The groups of the whole mesh as the model reader sees them: the names,
// and one element per group that some rank's elements carry.
Mesh groupTable(MPI_Comm comm, const RankMesh& part) {
  const Mesh& m = part.mesh;
  const std::set<int> cells = unionOver(comm, std::set<int>(m.cells.group.begin(), m.cells.group.end()));
  const std::set<int> pieces = unionOver(comm, std::set<int>(m.pieces.group.begin(), m.pieces.group.end()));
  Mesh groups;
  groups.file = m.file;
  groups.dim = m.dim;
  groups.groupNames = m.groupNames;
  groups.cells.group.assign(cells.begin(), cells.end());
  groups.cells.code.assign(cells.size(), 0);
  groups.pieces.group.assign(pieces.begin(), pieces.end());
  groups.pieces.code.assign(pieces.size(), 0);
  return groups;
}

// The options as agreeOnOptions compares them: one line each, and the
// PETSc options as given.
std::vector<std::string> optionLines(const Options& o, const std::vector<std::string>& petsc) {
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
                                    "--backend " + o.backend};
  std::string probes = "--probe";
  for (const auto& p : o.probes) probes += " " + number(p[0]) + "," + number(p[1]) + "," + number(p[2]);
  lines.push_back(probes);
  std::string passed = "PETSc options";
  for (const std::string& a : petsc) passed += " " + a;
  lines.push_back(passed);
  return lines;
}

// A node value and where it is, for the minimum and maximum of the field.
struct Extreme {
  double value;
  std::int64_t tag;
  double x[3];
};

struct RunTimes {
  double read = 0, partition = 0, distribute = 0, model = 0, write = 0;
};

// The stages of one distributed run, in the order they happen.
class DistributedRun {
public:
  DistributedRun(MPI_Comm comm, const Options& options, Log& log) : comm_(comm), options_(options), log_(log) {
    MPI_Comm_rank(comm, &rank_);
    MPI_Comm_size(comm, &size_);
  }

  int run() {
    checkOptions();
    claimOutputs();
    stopPoint(comm_, "reading the input");
    readMesh();
    readModel();
    stopPoint(comm_, "setting up the solver");
    setUp();
    if (model_.transient) solveTransient();
    else solveSteady();
    report();
    return EXIT_DONE;
  }

private:
  bool root() const { return rank_ == 0; }

  void checkOptions() {
    together(comm_, [&] {
      if (options_.view)
        throw InputError("--view is not available with --backend petsc; open the .pvtu or .pvd in ParaView");
    });
  }

  // Before the mesh is distributed, rank 0 makes sure the results have a
  // place and the input is there: no result over an input, the output
  // base's lock (which also finds a folder that cannot take files), the
  // model file read.
  void claimOutputs() {
    together(comm_, [&] {
      if (!root()) return;
      checkResultsSpareInputs(options_, {options_.mesh, options_.model});
      lock_ = std::make_unique<OutputLock>(options_.base);
      modelText_ = readModelText(options_.model);
    });
  }

  // The rank's own part: its partitions of a file gmsh partitioned, or what
  // rank 0 sends after reading and partitioning.
  void readMesh() {
    Stopwatch watch;
    int partitioned = 0;
    together(comm_, [&] {
      if (root()) partitioned = isPartitionedMsh(options_.mesh) ? 1 : 0;
    });
    MPI_Bcast(&partitioned, 1, MPI_INT, 0, comm_);
    Mesh own;
    if (partitioned) {
      PartitionedRead read;
      together(comm_, [&] {
        read = readOwnPartitions(options_.mesh, rank_, size_);
        if (read.mesh.cells.size() > 0) checkCells(read.mesh);
      });
      own = std::move(read.mesh);
      agreeOnDimension(own);
      partitioner_ = "the file's " + std::to_string(read.partitionCount) + " partitions";
      times_.read = watch.seconds();
    } else {
      OwnPart part = scatterMesh(comm_, options_.mesh);
      own = std::move(part.mesh);
      partitioner_ = size_ > 1 ? "cells split by " + part.partitioner : "one process";
      times_.read = part.readSeconds;
      times_.partition = part.partitionSeconds;
    }
    part_ = completeRankMesh(comm_, std::move(own));
    times_.distribute = watch.seconds() - times_.read - times_.partition;
  }

  // A rank without cells takes the dimension of the others; a rank whose
  // cells have a lower one has read a partition without domain cells.
  void agreeOnDimension(Mesh& own) {
    int dim = own.dim, highest = 0;
    MPI_Allreduce(&dim, &highest, 1, MPI_INT, MPI_MAX, comm_);
    together(comm_, [&] {
      if (own.cells.size() > 0 && own.dim != highest)
        throw InputError(own.file, 0, "the partitions of rank " + std::to_string(rank_) + " hold " +
                                          std::to_string(own.dim) + "-D cells but the mesh's cells are " +
                                          std::to_string(highest) + "-D");
    });
    own.dim = highest;
  }

  // Rank 0 has read the file, every rank parses it against the groups of
  // the whole mesh (the same checks and messages as the serial program).
  void readModel() {
    Stopwatch watch;
    const Mesh groups = groupTable(comm_, part_);
    std::string text = modelText_;
    broadcastText(comm_, text);
    together(comm_, [&] { model_ = parseModel(text, options_.model, groups); });
    times_.model = watch.seconds();
  }

  SolverSettings solverSettings() const {
    SolverSettings s;
    s.rtol = options_.rtol;
    return s;
  }

  // The model bound to the local mesh, the global numbering (the owners
  // decide which nodes are prescribed), this rank's share, and the solver
  // of the serial run on it. Every check that one rank alone may fail runs
  // before the solver's collective set-up.
  void setUp() {
    together(comm_, [&] {
      const HeatProblem local(part_.mesh, model_, ModelTerms::Nonlinear);
      dofs_ = numberDofs(comm_, part_, local);
    });
    share_ = shareOf(part_, dofs_, rank_);
    together(comm_, [&] {
      if (part_.mesh.cells.size() > 0) checkCells(part_.mesh);
      // the coefficients of every model on this rank's cells and pieces,
      // and a nonlinear model's radiation
      const HeatProblem problem(part_.mesh, model_, ModelTerms::Nonlinear, &share_);
      checkNonlinearInput(problem, initialFieldOf(problem));
    });
    backend_ = std::make_unique<PetscBackend>(comm_, part_, dofs_, options_.solver, options_.rtol,
                                              solverSettings().maxIter);
    together(comm_, [&] {
      SolverContext context;
      context.backend = backend_.get();
      context.share = &share_;
      solver_ = makeFieldSolver(part_.mesh, model_, solverSettings(), context);
    });
    if (log_.enabled(Log::Phase))
      solver_->setNewtonLog([this](int, double, const NewtonIteration& it) { logNewton(it); });
    together(comm_, [&] {
      output_ = std::make_unique<PieceOutput>(comm_, part_, options_.base, model_.transient, options_.probes);
    });
    together(comm_, [&] {
      if (root()) balance_ = std::make_unique<HeatBalanceCsv>(options_.base, balanceColumns(model_));
    });
    if (options_.writeMsh)
      together(comm_, [&] { msh_ = std::make_unique<GatheredMsh>(comm_, part_, share_.countedPieces, options_.mshBase); });
    logHeader();
  }

  void logNewton(const NewtonIteration& it) {
    std::string text = "  Newton iteration " + std::to_string(it.iteration) + ": residual " + format("%.3e", it.residual);
    if (it.iteration > 0)
      text += ", step " + format("%g", it.step) + (it.picard ? " (Picard)" : "") + ", " +
              std::to_string(it.linearIterations) + " linear iterations";
    log_.line(Log::Phase, text);
  }

  void logHeader() {
    std::ostringstream s;
    s << "thermal " THERMAL_VERSION ": " << options_.mesh << ": " << part_.mesh.dim << "-D, " << part_.globalNodes
      << " nodes, " << part_.globalCells << " cells, " << part_.globalPieces << " boundary pieces, "
      << (model_.transient ? "transient" : "steady") << "; " << size_ << (size_ == 1 ? " process" : " processes")
      << " (PETSc, " << partitioner_ << "), " << counted(omp_get_max_threads(), "thread") << " each, solver " << options_.solver
      << " (" << backend_->preconditionerName() << "), rtol " << format("%g", options_.rtol);
    log_.line(Log::Step, s.str());
  }

  void solveSteady() {
    stopPoint(comm_, "solving the steady problem");
    T_ = solver_->initialField();
    NonlinearStepReport r;
    together(comm_, [&] { r = solver_->solveSteady(T_); });
    log_.line(Log::Step, "steady solve: " + iterationsText(solver_->nonlinear(), r) + ", residual " +
                             format("%.3g", r.residual) + ", " + format("%.3f", r.seconds) + " s");
    solver_->releaseSolveMemory();
    write(0, 0.0);
    HeatBalance balance;
    together(comm_, [&] { balance = solver_->steadyBalance(T_); });
    writeBalance(0.0, balance);
  }

  // (M/dt + theta K) T^{n+1} = (M/dt - (1-theta) K) T^n + theta F^{n+1} + (1-theta) F^n,
  // with the field written at step 0 and every outputEvery-th step.
  void solveTransient() {
    T_ = solver_->initialField();
    write(0, 0.0);
    int written = 0;  // the last step written
    for (int step = 1; step <= model_.steps; ++step) {
      stopPoint(comm_, "solving time step " + std::to_string(step));
      NonlinearStepReport r;
      HeatBalance balance;
      try {
        together(comm_, [&] { r = solver_->advance(T_, step, &balance); });
      } catch (const RankFailure&) {
        // the field of the last step that converged, when not yet written
        if (solver_->nonlinear() && written < step - 1) write(step - 1, (step - 1) * model_.dt);
        throw;
      }
      log_.line(Log::Step, "step " + std::to_string(step) + ", t = " + format("%g", r.time) + ": " +
                               iterationsText(solver_->nonlinear(), r) + ", residual " + format("%.3g", r.residual) +
                               ", " + format("%.3f", r.seconds) + " s");
      if (step == model_.steps) solver_->releaseSolveMemory();
      if (step % model_.outputEvery == 0 || step == model_.steps) {
        write(step, r.time);
        writeBalance(r.time, balance);
        written = step;
      }
      log_.progress(step, model_.steps);
    }
  }

  void write(int step, double time) {
    Stopwatch watch;
    std::vector<double> q = solver_->cellHeatFlux(T_, time);
    q.resize(3 * part_.ownCells);
    together(comm_, [&] { output_->writePiece(step, time, T_, q); });
    together(comm_, [&] { output_->writeCollection(step, time); });
    if (msh_) together(comm_, [&] { msh_->addStep(time, T_); });
    std::vector<double> probes;
    together(comm_, [&] { probes = output_->gatherProbes(time, T_); });
    if (!probes.empty()) logProbes(time, probes);
    times_.write += watch.seconds();
  }

  void writeBalance(double time, const HeatBalance& b) {
    together(comm_, [&] {
      if (!balance_) return;
      balance_->addRow(time, balanceValues(b), b.source, b.stored, b.imbalance);
      balance_->publish();
    });
  }

  void logProbes(double time, const std::vector<double>& values) {
    log_.line(Log::Step, probeLine(time, options_.probes, values));
  }

  // The lowest value (first in tag order) and the highest (last in tag
  // order) of the owned nodes of all ranks, as the serial log gives them.
  void logExtremes() {
    Extreme lo{0, -1, {0, 0, 0}}, hi{0, -1, {0, 0, 0}};
    for (std::size_t i = 0; i < part_.ownNodes; ++i) {
      const std::int64_t tag = part_.mesh.nodeTag[i];
      if (lo.tag < 0 || T_[i] < lo.value) lo = {T_[i], tag, {0, 0, 0}}, std::copy_n(part_.mesh.point(i), 3, lo.x);
      if (hi.tag < 0 || T_[i] >= hi.value) hi = {T_[i], tag, {0, 0, 0}}, std::copy_n(part_.mesh.point(i), 3, hi.x);
    }
    std::vector<Extreme> los(static_cast<std::size_t>(size_)), his(static_cast<std::size_t>(size_));
    MPI_Gather(&lo, sizeof lo, MPI_BYTE, los.data(), sizeof lo, MPI_BYTE, 0, comm_);
    MPI_Gather(&hi, sizeof hi, MPI_BYTE, his.data(), sizeof hi, MPI_BYTE, 0, comm_);
    if (!root()) return;
    const Extreme* min = nullptr;
    const Extreme* max = nullptr;
    for (const Extreme& e : los)
      if (e.tag >= 0 && (!min || e.value < min->value || (e.value == min->value && e.tag < min->tag))) min = &e;
    for (const Extreme& e : his)
      if (e.tag >= 0 && (!max || e.value > max->value || (e.value == max->value && e.tag > max->tag))) max = &e;
    if (min && max)
      log_.line(Log::Step, "temperature: min " + format("%.6g", min->value) + " at " + pointText(min->x) + ", max " +
                               format("%.6g", max->value) + " at " + pointText(max->x));
  }

  void report() {
    logExtremes();
    if (root()) {
      for (const std::string& path : output_->paths()) log_.line(Log::Step, "wrote " + path);
      if (msh_) log_.line(Log::Step, "wrote " + msh_->path());
      log_.line(Log::Step, "wrote " + balance_->path());
    }
    const PhaseTimes& solve = solver_->times();
    log_.line(Log::Phase, "time: read " + format("%.3f", times_.read) + " s, partition " +
                              format("%.3f", times_.partition) + " s, distribute " +
                              format("%.3f", times_.distribute) + " s, model " + format("%.3f", times_.model) +
                              " s, set-up " + format("%.3f", solve.setup) + " s, assemble " +
                              format("%.3f", solve.assembly) + " s, preconditioner set-up " +
                              format("%.3f", solve.preconditioner) + " s, solve " + format("%.3f", solve.solve) +
                              " s, write " + format("%.3f", times_.write) + " s");
    logMemory();
  }

  void logMemory() {
    const double mine = static_cast<double>(peakMemoryBytes());
    struct {
      double value;
      int rank;
    } in{mine, rank_}, most{0, 0};
    MPI_Reduce(&in, &most, 1, MPI_DOUBLE_INT, MPI_MAXLOC, 0, comm_);
    double least = 0, total = 0;
    MPI_Reduce(&mine, &least, 1, MPI_DOUBLE, MPI_MIN, 0, comm_);
    MPI_Reduce(&mine, &total, 1, MPI_DOUBLE, MPI_SUM, 0, comm_);
    const double mib = 1048576.0;
    log_.line(Log::Phase, "peak memory per process: max " + format("%.1f", most.value / mib) + " MiB (rank " +
                              std::to_string(most.rank) + "), min " + format("%.1f", least / mib) +
                              " MiB; all processes " + format("%.1f", total / mib) + " MiB, " +
                              format("%.0f", total / static_cast<double>(std::max<std::int64_t>(1, part_.globalNodes))) +
                              " bytes per node");
  }

  MPI_Comm comm_;
  int rank_ = 0, size_ = 1;
  const Options& options_;
  Log& log_;
  std::string partitioner_;
  RankMesh part_;
  Model model_;
  RankDofs dofs_;
  ProcessShare share_;
  std::unique_ptr<PetscBackend> backend_;
  std::unique_ptr<FieldSolver> solver_;
  std::unique_ptr<PieceOutput> output_;
  std::unique_ptr<HeatBalanceCsv> balance_;
  std::unique_ptr<GatheredMsh> msh_;
  std::vector<double> T_;
  RunTimes times_;
  std::unique_ptr<OutputLock> lock_;  // on rank 0
  std::string modelText_;             // on rank 0
};

}  // namespace

SplitArguments splitPetscArguments(int argc, const char* const* argv) {
  SplitArguments split;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (i == 0 || !isPetscOption(a)) {
      split.thermal.push_back(a);
      continue;
    }
    split.petsc.push_back(a);
    if (i + 1 < argc && argv[i + 1][0] != '-') split.petsc.push_back(argv[++i]);
  }
  return split;
}

int runPetsc(const Options& options, int argc, char** argv) {
  const SplitArguments split = splitPetscArguments(argc, argv);
  std::vector<std::string> petscArgs{split.thermal.empty() ? std::string("thermal") : split.thermal.front()};
  petscArgs.insert(petscArgs.end(), split.petsc.begin(), split.petsc.end());
  PetscSession session(petscArgs);
  if (!session.started()) {
    std::cerr << "thermal: PETSc could not start (is this run under mpirun, with PETSc's MPI?)\n";
    return EXIT_BAD_INPUT;
  }
  const MPI_Comm comm = PETSC_COMM_WORLD;
  int rank = 0;
  MPI_Comm_rank(comm, &rank);
  const InterruptHandlers interrupts;
  Log log(rank == 0 ? options.verbosity : -1);
  try {
    agreeOnOptions(comm, optionLines(options, split.petsc));
    omp_set_num_threads(threadsPerRank(options, comm));
    DistributedRun run(comm, options, log);
    return run.run();
  } catch (const RankFailure& failure) {
    if (rank == 0) log.error(failure.message);
    return failure.status;
  } catch (const std::exception& e) {
    // A failure outside together(): the other ranks cannot be told, so
    // every rank is stopped rather than left waiting.
    std::cerr << "thermal: rank " << rank << ": " << e.what() << "\n";
    MPI_Abort(comm, EXIT_BAD_INPUT);
    return EXIT_BAD_INPUT;
  }
}

}  // namespace thermal
