#include "app/Results.h"

#include "output/Field.h"
#include "output/MshResultWriter.h"
#include "output/PvdSeries.h"
#include "output/ResultCsv.h"
#include "output/VtuWriter.h"

namespace thermal {

Results::Results(const ResultSettings& settings, const Mesh& mesh) : settings_(settings), mesh_(mesh) {
  if (settings_.vtu && settings_.transient) series_ = std::make_unique<PvdSeries>(settings_.base);
  if (settings_.msh) msh_ = std::make_unique<MshResultWriter>(settings_.base, mesh_);
  if (!settings_.probes.empty()) probes_ = std::make_unique<ProbeCsv>(settings_.base, settings_.probes);
}

Results::~Results() = default;

void Results::write(const OutputState& state) {
  const std::vector<Field> pointFields = {{"temperature", 1, state.temperature->data()}};
  const std::vector<Field> cellFields = {{"heat_flux", 3, state.heatFlux->data()}};
  if (series_) {
    series_->addStep(state.step, state.time, mesh_, pointFields, cellFields);
  } else if (settings_.vtu) {
    writeVtu(settings_.base + ".vtu", mesh_, pointFields, cellFields);
  }
  if (msh_) msh_->addStep(state.time, *state.temperature);
  if (probes_) probes_->addRow(state.time, state.probes);
}

void Results::startHeatBalance(const std::vector<std::string>& groups) {
  balance_ = std::make_unique<HeatBalanceCsv>(settings_.base, groups);
}

void Results::writeHeatBalance(double time, const std::vector<double>& groupHeat, double source, double stored,
                               double imbalance) {
  if (balance_) balance_->addRow(time, groupHeat, source, stored, imbalance);
}

std::vector<std::string> Results::paths() const {
  std::vector<std::string> paths;
  if (series_) paths.push_back(series_->pvdPath());
  else if (settings_.vtu) paths.push_back(settings_.base + ".vtu");
  if (msh_) paths.push_back(msh_->path());
  if (probes_) paths.push_back(probes_->path());
  if (balance_) paths.push_back(balance_->path());
  return paths;
}

}  // namespace thermal
