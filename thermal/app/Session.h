#pragma once
// One run of thermal as a call: the mesh, the model (a file or its text)
// and the options in; the fields of every output time, the heat balance and
// the probe values out; bad input and failed solves as exceptions, never an
// exit. The command line and the Python module both run through it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Options.h"
#include "core/Error.h"
#include "mesh/Mesh.h"

namespace thermal {

class Log;

struct SessionRequest {
  Options options;  // mesh, model path, solver, rtol, threads, probes, output base and formats
  // The model file's text; options.model then only names it in messages.
  std::optional<std::string> modelText;
  bool writeFiles = true;   // the command line's files under options.base
  bool keepFields = false;  // keep every output time (else the final temperature only, at the end)
  // Called between the stages and between time steps and Newton iterations,
  // where a run may stop; whatever it throws ends the run and passes through.
  std::function<void()> checkpoint;
};

// The fields at one output time.
struct SessionOutput {
  int step = 0;
  double time = 0.0;
  std::vector<double> temperature;  // per node
  std::vector<double> heatFlux;     // 3 per cell
  std::vector<double> probes;       // per probe point of the options
};

struct SessionResult {
  Mesh mesh;
  bool transient = false;
  // Every output time with keepFields; else one entry: the final temperature.
  std::vector<SessionOutput> outputs;
  // The heat balance table: "time", one column per boundary group, "source",
  // "stored", "imbalance" (as BASE_heat.csv), one row per balance written.
  std::vector<std::string> heatColumns;
  std::vector<std::vector<double>> heatRows;
};

// A solve that did not reach its tolerance, with what was computed before.
class SessionSolveError : public SolveError {
public:
  SessionSolveError(const SolveError& e, std::shared_ptr<const SessionResult> partial)
      : SolveError(e), partial_(std::move(partial)) {}
  const SessionResult& partial() const { return *partial_; }

private:
  std::shared_ptr<const SessionResult> partial_;
};

// Runs the problem of the request, logging to log. With writeFiles it first
// checks that no result would replace an input and holds BASE.lock. Throws
// InputError for bad input, SessionSolveError for a failed solve,
// StopRequest at a safe point once a signal asked to stop
// (core/Interruption.h) and SystemError when the system refuses (a full
// disk, no memory).
SessionResult runSession(const SessionRequest& request, Log& log);

}  // namespace thermal
