#pragma once
// What a run of thermal needs from where it runs: one process (the serial
// back end) or many (the distributed one, thermal/petsc). The run driver
// (app/Run.h) is written once against this: it reads through it, makes the
// solver through it, writes through it, and every phase that one process
// alone may fail runs inside together().

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mesh/ResultReader.h"
#include "output/PvdSeries.h"
#include "solve/FieldSolver.h"

namespace thermal {

struct Model;

// The end of a run that every process agreed on: the exit status
// (core/Error.h) and the one line of the error.
struct RunFailure : std::exception {
  RunFailure(int status, std::string message) : status(status), message(std::move(message)) {}
  const char* what() const noexcept override { return message.c_str(); }

  int status;
  std::string message;
};

// The files a run writes.
struct OutputPlan {
  std::string base;
  std::string mshBase;  // the .msh result is mshBase + ".msh"
  bool vtu = true;
  bool msh = false;
  bool msh22 = false;  // the .msh in MSH 2.2 rather than 4.1
  bool transient = false;
  std::vector<std::array<double, 3>> probes;
  std::vector<std::string> balanceColumns;
  bool writeFiles = true;  // false: the probes are located, no file is written
  std::vector<KeptStep> keptSteps;  // a restart continuing its .pvd: the entries before its start
  std::optional<double> continuedAt;  // such a restart's start time: the tables keep their rows before it
  std::string input;                // a restart's initialField: listed, never written over
};

// The lowest and the highest value of a field and where they are.
struct FieldExtremes {
  bool found = false;
  double low = 0.0, high = 0.0;
  std::array<double, 3> lowAt{}, highAt{};
};

class RunBackend {
public:
  virtual ~RunBackend() = default;

  // Whether this process writes the log (the only one, or rank 0).
  virtual bool logs() const = 0;
  // Runs work on every process; when it throws on any, every process
  // throws the same RunFailure (the serial back end runs it as it is).
  virtual void together(const std::function<void()>& work) = 0;
  // The end of a failure met outside together(), on this process alone:
  // returns the exit status (the distributed back end stops every process).
  virtual int failAlone(int status, const std::string& message) = 0;
  // A safe point before phase: once a signal asked any process to stop,
  // every process throws (StopRequest, or the same RunFailure).
  virtual void stopPoint(const std::string& phase) = 0;

  using Warn = std::function<void(const std::string&)>;
  // The mesh and the model (modelText: the model file's text, when given;
  // modelPath then only names it in messages); warn is told of what the
  // mesh reader warns of.
  virtual void readInput(const std::string& meshPath, const std::string& modelPath,
                         const std::optional<std::string>& modelText, const Warn& warn) = 0;
  virtual const Model& model() const = 0;
  // Checks every coefficient before anything is allocated for the solve;
  // false where the back end checks them in makeSolver instead.
  virtual bool checkInput() = 0;
  // "2-D, 1204 nodes, 2200 cells, 120 boundary pieces" of the whole mesh.
  virtual std::string meshSummary() const = 0;
  // How the run is spread: "8 threads", "3 processes (...), 2 threads each".
  virtual std::string processText() const = 0;
  // The solver's name as the log gives it ("amg", "amg (hypre boomeramg)").
  virtual std::string solverText(const std::string& name) const = 0;
  // Whether the log's first line can be written before the solver is made.
  virtual bool describesBeforeSetUp() const = 0;

  // The solver on this process's part of the problem; settings.method
  // (and its name, for back ends that name their own) from the command line.
  virtual std::unique_ptr<FieldSolver> makeSolver(const SolverSettings& settings, const std::string& method) = 0;
  // Opens the result files and locates the probes; throws InputError for a
  // probe outside the mesh.
  virtual void openOutputs(const OutputPlan& plan, const FieldSolver& solver) = 0;
  // Writes the field (T per local node, q 3 per local cell) and the heat
  // balance (none at the start of a transient run) of one output time;
  // returns the probe values on the logging process.
  virtual std::vector<double> writeField(int step, double time, const std::vector<double>& T,
                                         const std::vector<double>& q, const HeatBalance* balance,
                                         const FieldSolver& solver) = 0;
  // writeField, where the back end can write on a thread of its own while
  // the run goes on (its files are this process's alone): the probe values
  // return at once, the files follow in order, one output time at a time.
  // The field and the flux are the write's own. A failed write throws from
  // the next write, waitForWrites or finish.
  virtual std::vector<double> writeFieldBeside(int step, double time, std::vector<double> T, std::vector<double> q,
                                               const HeatBalance* balance, const FieldSolver& solver) {
    return writeField(step, time, T, q, balance, solver);
  }
  // Whether a write started by writeFieldBeside is still going on.
  virtual bool writing() const { return false; }
  // Waits until every write started is in place; throws a write's failure.
  virtual void waitForWrites() {}
  // Puts the files that grow by every output time (the .msh) in place,
  // after waitForWrites.
  virtual void finish() = 0;
  // The files written so far (on the logging process).
  virtual std::vector<std::string> paths() const = 0;

  // The field's extremes over the whole mesh, on the logging process.
  virtual FieldExtremes extremes(const std::vector<double>& T) const = 0;
  // The phases of reading, with their seconds, as the time line lists them.
  virtual std::vector<std::pair<std::string, double>> inputPhases() const = 0;
  // The name of the preconditioner's phase in the time line.
  virtual std::string preconditionerPhase() const = 0;
  // The peak memory line, from this process's peak in bytes.
  virtual std::string memoryLine(std::size_t peakBytes) const = 0;
  // Why --view cannot be had here (empty when it can).
  virtual std::string whyNoView() const = 0;

  // initialField's result (mesh/ResultReader.h) for this mesh: its time,
  // step and series on every process, its temperature per local node.
  // Throws InputError(modelFile, line, ...) for a file that cannot be read
  // or does not lie on the mesh.
  virtual StoredField readStartField(const std::string& path, const std::string& modelFile, int line) = 0;
  // The largest of the processes' values.
  virtual double maxOver(double value) const = 0;
};

}  // namespace thermal
