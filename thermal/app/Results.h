#pragma once
// The files of a run: the field per output time in the formats asked for,
// the probe values and the heat balance, each written as soon as a time is
// done so that an interrupted run keeps what it had.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "mesh/Mesh.h"

namespace thermal {

class PvdSeries;
class MshResultWriter;
class ProbeCsv;
class HeatBalanceCsv;

// What is written at one output time.
struct OutputState {
  int step = 0;
  double time = 0.0;
  const std::vector<double>* temperature = nullptr;  // per node
  const std::vector<double>* heatFlux = nullptr;     // 3 per cell
  std::vector<double> probes;                        // per probe point
};

struct ResultSettings {
  std::string base;
  bool vtu = true;
  bool msh = false;
  bool transient = false;
  std::vector<std::array<double, 3>> probes;
};

class Results {
public:
  Results(const ResultSettings& settings, const Mesh& mesh);
  ~Results();
  Results(const Results&) = delete;
  Results& operator=(const Results&) = delete;

  void write(const OutputState& state);
  // Opens the heat balance table with one column per group.
  void startHeatBalance(const std::vector<std::string>& groups);
  void writeHeatBalance(double time, const std::vector<double>& groupHeat, double source, double stored,
                        double imbalance);

  // The files written so far, for the log.
  std::vector<std::string> paths() const;

private:
  ResultSettings settings_;
  const Mesh& mesh_;
  std::unique_ptr<PvdSeries> series_;
  std::unique_ptr<MshResultWriter> msh_;
  std::unique_ptr<ProbeCsv> probes_;
  std::unique_ptr<HeatBalanceCsv> balance_;
};

}  // namespace thermal
