#include "petsc/DistributedRun.h"

#include <omp.h>
#include <petscksp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "assembly/ContactSplit.h"
#include "assembly/HeatProblem.h"
#include "core/Affinity.h"
#include "core/Error.h"
#include "core/PhaseClock.h"
#include "fem/CellCheck.h"
#include "mesh/PeriodicTies.h"
#include "mesh/ResultReader.h"
#include "model/Model.h"
#include "model/ModelText.h"
#include "nonlinear/InputChecks.h"
#include "output/ResultCsv.h"
#include "petsc/Collective.h"
#include "petsc/Distribute.h"
#include "petsc/Exchange.h"
#include "petsc/FloatingBodies.h"
#include "petsc/GatheredMsh.h"
#include "petsc/ParallelRead.h"
#include "mesh/PartitionedMsh.h"
#include "petsc/PetscBackend.h"
#include "petsc/PieceOutput.h"
#include "petsc/RankDofs.h"

namespace thermal {
namespace {

std::string format(const char* fmt, double value) {
  char text[64];
  std::snprintf(text, sizeof text, fmt, value);
  return text;
}

// OpenMP threads per rank: the number asked for, else this machine's cores
// shared among the ranks on it, at most the cores the rank may run on (a
// rank that mpirun binds to one core runs one thread: more would take
// turns on it).
int threadsPerRank(int threads, MPI_Comm comm) {
  if (threads > 0) return threads;
  MPI_Comm node = MPI_COMM_NULL;
  MPI_Comm_split_type(comm, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &node);
  int local = 1;
  MPI_Comm_size(node, &local);
  MPI_Comm_free(&node);
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return std::max(1, std::min(allowedCores(), cores / local));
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

// What a model does to the mesh's nodes that needs the whole mesh in one
// process: contactGrps splits the interface's nodes, periodic = true ties
// the pairs ("" when neither). The model reader checks the keys later.
std::string wholeMeshNeed(const std::string& text, const std::string& path) {
  std::vector<ModelLine> lines;
  try {
    lines = splitModelLines(text, path);
  } catch (const InputError&) {
    return "";  // the model reader says what is wrong
  }
  for (const ModelLine& l : lines) {
    if (l.key == "contactGrps" && !l.values.empty()) return "to split the contact's nodes";
    if (l.key != "periodic" || l.values.size() != 1) continue;
    std::string word = l.values[0];
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
    if (word == "true" || word == "yes" || word == "1") return "to tie the periodic nodes";
  }
  return "";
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

// Per point load: how many of its group's nodes this rank owns.
std::vector<std::int64_t> ownedCounts(const std::vector<PointHeatNodes>& loads, std::size_t ownNodes) {
  std::vector<std::int64_t> counts;
  for (const PointHeatNodes& load : loads)
    counts.push_back(std::count_if(load.nodes.begin(), load.nodes.end(),
                                   [&](std::int32_t n) { return static_cast<std::size_t>(n) < ownNodes; }));
  return counts;
}

std::vector<std::int64_t> sumOver(MPI_Comm comm, const std::vector<std::int64_t>& mine) {
  std::vector<std::int64_t> total(mine.size());
  MPI_Allreduce(mine.data(), total.data(), static_cast<int>(mine.size()), MPI_INT64_T, MPI_SUM, comm);
  return total;
}

// A node value and where it is, for the minimum and maximum of the field.
struct Extreme {
  double value;
  std::int64_t tag;
  double x[3];
};

class DistributedBackend final : public RunBackend {
public:
  DistributedBackend(MPI_Comm comm, int threads, bool rootRead, CellSplit split)
      : comm_(comm), rootRead_(rootRead), split_(split) {
    MPI_Comm_rank(comm, &rank_);
    MPI_Comm_size(comm, &size_);
    omp_set_num_threads(threadsPerRank(threads, comm));
  }

  bool logs() const override { return root(); }
  void together(const std::function<void()>& work) override { thermal::together(comm_, work); }
  void stopPoint(const std::string& phase) override { thermal::stopPoint(comm_, phase); }
  // Every rank is stopped rather than left waiting in a collective call.
  int failAlone(int status, const std::string& message) override {
    std::fprintf(stderr, "thermal: rank %d: %s\n", rank_, message.c_str());
    MPI_Abort(comm_, status);
    return status;
  }

  void readInput(const std::string& meshPath, const std::string& modelPath,
                 const std::optional<std::string>& modelText, const Warn& warn) override {
    // rank 0 reads the model file before the mesh is distributed
    std::string text;
    thermal::together(comm_, [&] {
      if (root()) text = modelText ? *modelText : readModelText(modelPath);
    });
    readMesh(meshPath, modelPath, text);
    if (root())
      for (const std::string& warning : meshWarnings_) warn(warning);
    readModel(modelPath, text);
  }
  const Model& model() const override { return model_; }
  bool checkInput() override { return false; }
  std::string meshSummary() const override {
    std::ostringstream s;
    s << part_.mesh.dim << "-D, " << part_.globalNodes << " nodes, " << part_.globalCells << " cells, "
      << part_.globalPieces << " boundary pieces";
    return s.str();
  }
  std::string processText() const override {
    return std::to_string(size_) + (size_ == 1 ? " process" : " processes") + " (PETSc, " + partitioner_ + "), " +
           std::to_string(omp_get_max_threads()) + (omp_get_max_threads() == 1 ? " thread" : " threads") + " each";
  }
  std::string solverText(const std::string& name) const override {
    return name + " (" + backend_->preconditionerName() + ")";
  }
  bool describesBeforeSetUp() const override { return false; }

  std::unique_ptr<FieldSolver> makeSolver(const SolverSettings& settings, const std::string& method) override;
  void openOutputs(const OutputPlan& plan, const FieldSolver& solver) override;
  std::vector<double> writeField(int step, double time, const std::vector<double>& T, const std::vector<double>& q,
                                 const HeatBalance* balance, const FieldSolver& solver) override;
  void finish() override {
    if (msh_) together([&] { msh_->finish(); });
  }
  std::vector<std::string> paths() const override;
  FieldExtremes extremes(const std::vector<double>& T) const override;
  std::vector<std::pair<std::string, double>> inputPhases() const override {
    return {{"read", times_.read}, {"partition", times_.partition}, {"distribute", times_.distribute},
            {"model", times_.model}};
  }
  std::string preconditionerPhase() const override { return "preconditioner set-up"; }
  std::string memoryLine(std::size_t peakBytes) const override;
  std::string whyNoView() const override {
    return "--view is not available with --backend petsc; open the .pvtu or .pvd in ParaView";
  }
  StoredField readStartField(const std::string& path, const std::string& modelFile, int line) override;
  double maxOver(double value) const override {
    double most = value;
    MPI_Allreduce(&value, &most, 1, MPI_DOUBLE, MPI_MAX, comm_);
    return most;
  }

private:
  bool root() const { return rank_ == 0; }

  // The rank's own part: its partitions of a file gmsh partitioned, or what
  // rank 0 sends after reading and partitioning, or what the ranks read in
  // shares. A model that splits or ties nodes has rank 0 read the whole
  // mesh (whatever the file) and do it there before partitioning: the
  // node copies and classes are then the single process's, tags included,
  // and the ranks only carry them.
  void readMesh(const std::string& meshPath, const std::string& modelPath, const std::string& modelText) {
    const double start = secondsNow();
    int partitioned = 0;
    std::string need = root() ? wholeMeshNeed(modelText, modelPath) : "";
    broadcastText(comm_, need);
    thermal::together(comm_, [&] {
      if (root()) partitioned = isPartitionedMsh(meshPath) ? 1 : 0;
    });
    MPI_Bcast(&partitioned, 1, MPI_INT, 0, comm_);
    Mesh own;
    TiedNodes ties;
    if (partitioned && need.empty()) {
      PartitionedRead read;
      thermal::together(comm_, [&] {
        read = readOwnPartitions(meshPath, rank_, size_);
        if (read.mesh.cells.size() > 0) checkCells(read.mesh);
      });
      own = std::move(read.mesh);
      // one process reads every partition, and their pairs
      if (own.periodic.present()) own.warnings.push_back(own.periodic.unused);
      own.periodic = PeriodicNodes();
      agreeOnDimension(own);
      checkOneOrderOverRanks(comm_, own.cells, meshPath);
      partitioner_ = "the file's " + std::to_string(read.partitionCount) + " partitions";
      times_.read = secondsNow() - start;
    } else {
      OwnPart part;
      const bool shares = need.empty() && !rootRead_ && readInShares(comm_, meshPath, split_, part);
      if (!shares)
        part = scatterMesh(comm_, meshPath, split_, need.empty() ? WholeMeshStep() : wholeMeshStep(modelPath, modelText));
      own = std::move(part.mesh);
      ties = std::move(part.ties);
      partitioner_ = size_ == 1   ? "one process"
                     : shares     ? "read in shares, cells split in parallel by " + part.partitioner
                                  : "read on rank 0" + (need.empty() ? "" : " " + need) + ", cells split by " +
                                        part.partitioner;
      times_.read = part.readSeconds;
      times_.partition = part.partitionSeconds;
    }
    meshWarnings_ = own.warnings;
    wholeRead_ = !need.empty();
    part_ = completeRankMesh(comm_, std::move(own), ties);
    times_.distribute = secondsNow() - start - times_.read - times_.partition;
    if (size_ > 1) partitioner_ += "; " + shareText();
  }

  // The balance and the halo of the split: the fewest and most own cells of
  // a rank, and the nodes of the own cells that other ranks own, summed.
  std::string shareText() const {
    std::int64_t counts[3] = {-static_cast<std::int64_t>(part_.ownCells), static_cast<std::int64_t>(part_.ownCells),
                              static_cast<std::int64_t>(part_.cellNodes - part_.ownNodes)};
    std::int64_t most[2] = {0, 0}, halo = 0;
    MPI_Allreduce(counts, most, 2, MPI_INT64_T, MPI_MAX, comm_);
    MPI_Allreduce(&counts[2], &halo, 1, MPI_INT64_T, MPI_SUM, comm_);
    return std::to_string(-most[0]) + " to " + std::to_string(most[1]) + " cells a rank, " + std::to_string(halo) +
           " halo nodes";
  }

  // Rank 0's model on the whole mesh: the contact's nodes split and the
  // periodic classes found, with the single process's checks and messages.
  static WholeMeshStep wholeMeshStep(const std::string& modelPath, const std::string& text) {
    return [modelPath, text](Mesh& whole) {
      const Model model = parseModel(text, modelPath, whole);
      splitContactNodes(whole, model);
      TiedNodes ties;
      if (model.periodic) ties = tiedNodesOf(whole, checkedPeriodicMasters(whole, model.file, model.lineOf("periodic")));
      return ties;
    };
  }

  // A rank without cells takes the dimension of the others; a rank whose
  // cells have a lower one has read a partition without domain cells.
  void agreeOnDimension(Mesh& own) {
    int dim = own.dim, highest = 0;
    MPI_Allreduce(&dim, &highest, 1, MPI_INT, MPI_MAX, comm_);
    thermal::together(comm_, [&] {
      if (own.cells.size() > 0 && own.dim != highest)
        throw InputError(own.file, 0, "the partitions of rank " + std::to_string(rank_) + " hold " +
                                          std::to_string(own.dim) + "-D cells but the mesh's cells are " +
                                          std::to_string(highest) + "-D");
    });
    own.dim = highest;
  }

  // Rank 0 has read the file, every rank parses it against the groups of
  // the whole mesh (the same checks and messages as the serial program).
  void readModel(const std::string& modelPath, std::string text) {
    const double start = secondsNow();
    const Mesh groups = groupTable(comm_, part_);
    broadcastText(comm_, text);
    thermal::together(comm_, [&] {
      model_ = parseModel(text, modelPath, groups);
      if ((!model_.contact.empty() || model_.periodic) && !wholeRead_)
        throw InputError(model_.file, model_.lineOf(model_.periodic ? "periodic" : "contactGrps"),
                         "the nodes this key splits or ties were not prepared on the whole mesh (an internal "
                         "error): run the model with --backend serial");
    });
    times_.model = secondsNow() - start;
  }

  struct Times {
    double read = 0, partition = 0, distribute = 0, model = 0;
  };

  MPI_Comm comm_;
  bool rootRead_ = false;
  CellSplit split_ = CellSplit::Curve;
  bool wholeRead_ = false;  // rank 0 read the whole mesh and split or tied its nodes
  int rank_ = 0, size_ = 1;
  std::string partitioner_;
  RankMesh part_;
  std::vector<std::string> meshWarnings_;  // what the reader warned of, on rank 0
  Model model_;
  RankDofs dofs_;
  ProcessShare share_;
  std::unique_ptr<PetscBackend> backend_;
  std::unique_ptr<PieceOutput> output_;
  std::unique_ptr<HeatBalanceCsv> balance_;
  std::unique_ptr<GatheredMsh> msh_;
  Times times_;
};

// The model bound to the local mesh, the global numbering (the owners
// decide which nodes are prescribed), this rank's share, and the solver of
// the serial run on it. Every check that one rank alone may fail runs
// before the solver's collective set-up.
std::unique_ptr<FieldSolver> DistributedBackend::makeSolver(const SolverSettings& settings, const std::string& method) {
  std::vector<std::int64_t> pointHeatNodes;
  together([&] {
    const HeatProblem local(part_.mesh, model_, ModelTerms::Nonlinear);
    dofs_ = numberDofs(comm_, part_, local);
    pointHeatNodes = ownedCounts(local.pointHeat(), part_.ownNodes);
  });
  share_ = shareOf(part_, dofs_, rank_);
  share_.pointHeatNodes = sumOver(comm_, pointHeatNodes);
  std::unique_ptr<HeatProblem> problem;
  together([&] {
    if (part_.mesh.cells.size() > 0) checkCells(part_.mesh);
    // the coefficients of every model on this rank's cells and pieces,
    // and a nonlinear model's radiation
    problem = std::make_unique<HeatProblem>(part_.mesh, model_, ModelTerms::Nonlinear, &share_);
    checkNonlinearInput(*problem, initialFieldOf(*problem));
  });
  const std::string floating = floatingBodyMessage(comm_, part_, *problem);
  together([&] {
    if (!floating.empty()) throw InputError(model_.file, 0, floating);
  });
  problem.reset();
  backend_ = std::make_unique<PetscBackend>(comm_, part_, dofs_, method, settings.rtol, settings.maxIter);
  std::unique_ptr<FieldSolver> solver;
  together([&] {
    SolverContext context;
    context.backend = backend_.get();
    context.share = &share_;
    solver = makeFieldSolver(part_.mesh, model_, settings, context);
  });
  return solver;
}

// Rank 0 reads the file for the whole mesh (its nodes in ascending tag
// order, as the single process numbers them) and checks it against the
// owned nodes of every rank; each rank gets its owned nodes' values, and
// the other local nodes' from their owners, bit for bit.
StoredField DistributedBackend::readStartField(const std::string& path, const std::string& modelFile, int line) {
  struct NodeAt {
    std::int64_t tag;
    double x[3];
  };
  std::vector<NodeAt> own(part_.ownNodes);
  for (std::size_t i = 0; i < own.size(); ++i) {
    own[i].tag = part_.mesh.nodeTag[i];
    std::copy_n(part_.mesh.point(i), 3, own[i].x);
  }
  std::vector<int> counts(static_cast<std::size_t>(size_)), starts(static_cast<std::size_t>(size_), 0);
  const int mine = static_cast<int>(own.size());
  MPI_Gather(&mine, 1, MPI_INT, counts.data(), 1, MPI_INT, 0, comm_);
  for (std::size_t r = 1; r < counts.size(); ++r) starts[r] = starts[r - 1] + counts[r - 1];
  std::vector<NodeAt> all(root() ? static_cast<std::size_t>(part_.globalNodes) : 0);
  MPI_Datatype nodeType = MPI_DATATYPE_NULL;
  MPI_Type_contiguous(static_cast<int>(sizeof(NodeAt)), MPI_BYTE, &nodeType);
  MPI_Type_commit(&nodeType);
  MPI_Gatherv(own.data(), mine, nodeType, all.data(), counts.data(), starts.data(), nodeType, 0, comm_);
  MPI_Type_free(&nodeType);

  StoredField stored;
  std::vector<double> values(all.size());  // rank 0: per gathered node
  thermal::together(comm_, [&] {
    if (!root()) return;
    try {
      stored = readStoredField(path, all.size(), part_.mesh.file);
    } catch (const InputError& e) {
      throw InputError(modelFile, line, std::string("initialField: ") + e.what());
    }
    std::vector<std::size_t> byTag(all.size());
    for (std::size_t i = 0; i < byTag.size(); ++i) byTag[i] = i;
    std::sort(byTag.begin(), byTag.end(), [&](std::size_t a, std::size_t b) { return all[a].tag < all[b].tag; });
    Mesh nodes;
    nodes.file = part_.mesh.file;
    for (const std::size_t g : byTag) {
      nodes.nodeTag.push_back(all[g].tag);
      nodes.xyz.insert(nodes.xyz.end(), all[g].x, all[g].x + 3);
    }
    checkFieldMatchesMesh(stored, nodes, modelFile, line);
    for (std::size_t k = 0; k < byTag.size(); ++k) values[byTag[k]] = stored.temperature[k];
  });
  std::vector<double> T(part_.mesh.nodeCount());
  MPI_Scatterv(values.data(), counts.data(), starts.data(), MPI_DOUBLE, T.data(), static_cast<int>(own.size()),
               MPI_DOUBLE, 0, comm_);
  const std::vector<int> owners(part_.nodeOwner.begin() + static_cast<std::ptrdiff_t>(part_.ownNodes), part_.nodeOwner.end());
  const std::vector<std::int64_t> keys(part_.nodeGlobal.begin() + static_cast<std::ptrdiff_t>(part_.ownNodes), part_.nodeGlobal.end());
  const std::vector<double> halo = askOwners<double>(
      comm_, owners, keys, [&](std::int64_t global) { return T[static_cast<std::size_t>(global - part_.nodeStart)]; });
  std::copy(halo.begin(), halo.end(), T.begin() + static_cast<std::ptrdiff_t>(part_.ownNodes));

  // the time, step and series of rank 0's file, to every rank
  Bytes header;
  if (root()) {
    Packer p;
    p.putVector(std::vector<char>(stored.file.begin(), stored.file.end()));
    p.put<int>(stored.hasTime ? 1 : 0);
    p.put(stored.time);
    p.put(stored.step);
    p.put<std::uint64_t>(stored.series.size());
    for (const SeriesEntry& e : stored.series) {
      p.put(e.time);
      p.put(e.step);
      p.putVector(std::vector<char>(e.file.begin(), e.file.end()));
    }
    header = p.release();
  }
  std::uint64_t n = header.size();
  MPI_Bcast(&n, 1, MPI_UINT64_T, 0, comm_);
  header.resize(n);
  MPI_Bcast(header.data(), static_cast<int>(n), MPI_CHAR, 0, comm_);
  Unpacker in(header);
  StoredField field;
  const std::vector<char> file = in.getVector<char>();
  field.file.assign(file.begin(), file.end());
  field.hasTime = in.get<int>() != 0;
  field.time = in.get<double>();
  field.step = in.get<int>();
  field.series.resize(in.get<std::uint64_t>());
  for (SeriesEntry& e : field.series) {
    e.time = in.get<double>();
    e.step = in.get<int>();
    const std::vector<char> name = in.getVector<char>();
    e.file.assign(name.begin(), name.end());
  }
  field.temperature = std::move(T);
  return field;
}

void DistributedBackend::openOutputs(const OutputPlan& plan, const FieldSolver&) {
  if (!plan.writeFiles)
    together([&] { throw InputError("a distributed run writes its results to files; ask for them"); });
  // the pieces' .pvd would replace a series started from rather than continue it
  together([&] {
    std::error_code error;
    if (plan.transient && !model_.initialField.empty() &&
        std::filesystem::equivalent(plan.base + ".pvd", model_.initialField, error))
      throw InputError(model_.file, model_.lineOf("initialField"),
                       "initialField " + model_.initialField +
                           " is the file this run writes: give another output base (-o)");
  });
  together([&] { output_ = std::make_unique<PieceOutput>(comm_, part_, plan.base, plan.transient, plan.probes); });
  together([&] {
    if (root()) balance_ = std::make_unique<HeatBalanceCsv>(plan.base, plan.balanceColumns);
  });
  if (plan.msh)
    together([&] {
      msh_ = std::make_unique<GatheredMsh>(comm_, part_, share_.countedPieces, plan.mshBase,
                                           plan.msh22 ? MshVersion::V22 : MshVersion::V41);
    });
}

std::vector<double> DistributedBackend::writeField(int step, double time, const std::vector<double>& T,
                                                   const std::vector<double>& q, const HeatBalance* balance,
                                                   const FieldSolver&) {
  const std::vector<double> own(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(3 * part_.ownCells));
  together([&] { output_->writePiece(step, time, T, own); });
  together([&] { output_->writeCollection(step, time); });
  if (msh_) together([&] { msh_->addStep(time, T); });
  std::vector<double> probes;
  together([&] { probes = output_->gatherProbes(time, T); });
  if (balance)
    together([&] {
      if (!balance_) return;
      balance_->addRow(time, balanceValues(*balance), balance->source, balance->stored, balance->imbalance);
      balance_->publish();
    });
  return probes;
}

std::vector<std::string> DistributedBackend::paths() const {
  if (!root()) return {};
  std::vector<std::string> paths = output_->paths();
  if (msh_) paths.push_back(msh_->path());
  paths.push_back(balance_->path());
  return paths;
}

// The lowest value (first in tag order) and the highest (last in tag
// order) of the owned nodes of all ranks, as the serial log gives them.
FieldExtremes DistributedBackend::extremes(const std::vector<double>& T) const {
  Extreme lo{0, -1, {0, 0, 0}}, hi{0, -1, {0, 0, 0}};
  for (std::size_t i = 0; i < part_.ownNodes; ++i) {
    const std::int64_t tag = part_.mesh.nodeTag[i];
    if (lo.tag < 0 || T[i] < lo.value) lo = {T[i], tag, {0, 0, 0}}, std::copy_n(part_.mesh.point(i), 3, lo.x);
    if (hi.tag < 0 || T[i] >= hi.value) hi = {T[i], tag, {0, 0, 0}}, std::copy_n(part_.mesh.point(i), 3, hi.x);
  }
  std::vector<Extreme> los(static_cast<std::size_t>(size_)), his(static_cast<std::size_t>(size_));
  MPI_Gather(&lo, sizeof lo, MPI_BYTE, los.data(), sizeof lo, MPI_BYTE, 0, comm_);
  MPI_Gather(&hi, sizeof hi, MPI_BYTE, his.data(), sizeof hi, MPI_BYTE, 0, comm_);
  FieldExtremes e;
  if (!root()) return e;
  const Extreme* min = nullptr;
  const Extreme* max = nullptr;
  for (const Extreme& x : los)
    if (x.tag >= 0 && (!min || x.value < min->value || (x.value == min->value && x.tag < min->tag))) min = &x;
  for (const Extreme& x : his)
    if (x.tag >= 0 && (!max || x.value > max->value || (x.value == max->value && x.tag > max->tag))) max = &x;
  if (!min || !max) return e;
  e.found = true;
  e.low = min->value;
  e.high = max->value;
  std::copy_n(min->x, 3, e.lowAt.begin());
  std::copy_n(max->x, 3, e.highAt.begin());
  return e;
}

std::string DistributedBackend::memoryLine(std::size_t peakBytes) const {
  const double mine = static_cast<double>(peakBytes);
  struct {
    double value;
    int rank;
  } in{mine, rank_}, most{0, 0};
  MPI_Reduce(&in, &most, 1, MPI_DOUBLE_INT, MPI_MAXLOC, 0, comm_);
  double least = 0, total = 0;
  MPI_Reduce(&mine, &least, 1, MPI_DOUBLE, MPI_MIN, 0, comm_);
  MPI_Reduce(&mine, &total, 1, MPI_DOUBLE, MPI_SUM, 0, comm_);
  const double mib = 1048576.0;
  // rank 0 beside the mean of the others: what reading on rank 0 costs it
  const double others = size_ > 1 ? (total - mine) / (size_ - 1) : mine;
  return "peak memory per process: max " + format("%.1f", most.value / mib) + " MiB (rank " +
         std::to_string(most.rank) + "), min " + format("%.1f", least / mib) + " MiB, rank 0 " +
         format("%.1f", mine / mib) + " MiB against " + format("%.1f", others / mib) +
         " MiB on average on the others; all processes " +
         format("%.1f", total / mib) + " MiB, " +
         format("%.0f", total / static_cast<double>(std::max<std::int64_t>(1, part_.globalNodes))) + " bytes per node";
}

}  // namespace

PetscSession::PetscSession(const std::vector<std::string>& petscArguments) {
  args_.push_back("thermal");
  args_.insert(args_.end(), petscArguments.begin(), petscArguments.end());
  for (std::string& a : args_) pointers_.push_back(a.data());
  pointers_.push_back(nullptr);
  int argc = static_cast<int>(args_.size());
  char** argv = pointers_.data();
  status_ = PetscInitialize(&argc, &argv, nullptr, nullptr);
  if (status_ == 0) PetscPushErrorHandler(PetscReturnErrorHandler, nullptr);
}

PetscSession::~PetscSession() {
  if (status_ == 0) PetscFinalize();
}

std::unique_ptr<RunBackend> makeDistributedBackend(MPI_Comm comm, int threads, bool rootRead,
                                                   const std::string& partition) {
  return std::make_unique<DistributedBackend>(comm, threads, rootRead, cellSplitNamed(partition));
}

}  // namespace thermal
