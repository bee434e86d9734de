#pragma once
// The files of a run: the field per output time in the formats asked for,
// the probe values and the heat balance. Each output time's field file is
// written whole under a temporary name and renamed into place; then, in
// one short step that a second signal does not cut, the .pvd lists it and
// the tables get its rows, so that the .pvd and the tables always show the
// same output times and an interrupted run keeps every time it finished.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mesh/Mesh.h"
#include "output/PvdSeries.h"

namespace thermal {

class MshResultWriter;
class ProbeCsv;
class HeatBalanceCsv;

// A row of the heat balance table.
struct BalanceRow {
  std::vector<double> groupHeat;  // per group, in the order of startHeatBalance
  double source = 0.0, stored = 0.0, imbalance = 0.0;
};

// What is written at one output time.
struct OutputState {
  int step = 0;
  double time = 0.0;
  const std::vector<double>* temperature = nullptr;  // per node
  const std::vector<double>* heatFlux = nullptr;     // 3 per cell
  std::vector<double> probes;                        // per probe point
  const BalanceRow* balance = nullptr;               // none at the start of a transient run
};

struct ResultSettings {
  std::string base;
  std::string mshBase;  // the .msh result is mshBase + ".msh"
  bool vtu = true;
  bool msh = false;
  bool msh22 = false;  // MSH 2.2 rather than 4.1
  bool transient = false;
  std::vector<std::array<double, 3>> probes;
  std::vector<KeptStep> keptSteps;  // a restart continuing its .pvd: the entries up to its start
  std::optional<double> continuedAt;  // such a restart's start time: the tables keep their rows before it
  std::string input;                // a restart's initialField: listed, never written over
};

class Results {
public:
  Results(const ResultSettings& settings, const Mesh& mesh);
  ~Results();
  Results(const Results&) = delete;
  Results& operator=(const Results&) = delete;

  // Opens the heat balance table with one column per group.
  void startHeatBalance(const std::vector<std::string>& groups);
  void write(const OutputState& state);
  // Puts the .msh, which grows by every output time, in place.
  void finish();

  // The files written so far, for the log.
  std::vector<std::string> paths() const;

private:
  void publish(const OutputState& state);

  ResultSettings settings_;
  const Mesh& mesh_;
  std::unique_ptr<PvdSeries> series_;
  std::unique_ptr<MshResultWriter> msh_;
  std::unique_ptr<ProbeCsv> probes_;
  std::unique_ptr<HeatBalanceCsv> balance_;
  bool published_ = false;  // an output time was put in place
};

}  // namespace thermal
