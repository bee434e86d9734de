#include "app/Results.h"

#include <filesystem>

#include "app/Interrupt.h"
#include "output/Field.h"
#include "output/MshResultWriter.h"
#include "output/PvdSeries.h"
#include "output/ResultCsv.h"
#include "output/VtuWriter.h"

namespace thermal {

Results::Results(const ResultSettings& settings, const Mesh& mesh) : settings_(settings), mesh_(mesh) {
  if (settings_.vtu && settings_.transient)
    series_ = std::make_unique<PvdSeries>(settings_.base, settings_.keptSteps);
  if (settings_.msh)
    msh_ = std::make_unique<MshResultWriter>(settings_.mshBase, mesh_,
                                             settings_.msh22 ? MshVersion::V22 : MshVersion::V41);
  if (!settings_.probes.empty())
    probes_ = std::make_unique<ProbeCsv>(settings_.base, settings_.probes, settings_.continuedAt);
}

Results::~Results() = default;

void Results::startHeatBalance(const std::vector<std::string>& groups) {
  balance_ = std::make_unique<HeatBalanceCsv>(settings_.base, groups, settings_.continuedAt);
}

void Results::write(const OutputState& state) {
  const std::vector<Field> pointFields = {{"temperature", 1, state.temperature->data()}};
  const std::vector<Field> cellFields = {{"heat_flux", 3, state.heatFlux->data()}};
  std::error_code error;
  if (series_ && !settings_.input.empty() && std::filesystem::equivalent(series_->vtuPath(state.step), settings_.input, error)) {
    // the restart's own input: listed again, not written over
  } else if (series_) {
    series_->writeStepFile(state.step, mesh_, pointFields, cellFields);
  } else if (settings_.vtu) {
    writeVtu(settings_.base + ".vtu", mesh_, pointFields, cellFields);
  }
  if (msh_) msh_->addStep(state.time, *state.temperature);
  publish(state);
}

void Results::publish(const OutputState& state) {
  const PublishSection section;
  if (series_) series_->listStep(state.step, state.time);
  if (probes_) {
    probes_->addRow(state.time, state.probes);
    probes_->publish();
  }
  if (balance_) {
    if (state.balance) {
      const BalanceRow& b = *state.balance;
      balance_->addRow(state.time, b.groupHeat, b.source, b.stored, b.imbalance);
    }
    balance_->publish();
  }
  published_ = true;
}

void Results::finish() {
  if (msh_) msh_->finish();
}

std::vector<std::string> Results::paths() const {
  std::vector<std::string> paths;
  if (!published_) return paths;
  if (series_) paths.push_back(series_->pvdPath());
  else if (settings_.vtu) paths.push_back(settings_.base + ".vtu");
  if (msh_) paths.push_back(msh_->path());
  if (probes_) paths.push_back(probes_->path());
  if (balance_) paths.push_back(balance_->path());
  return paths;
}

}  // namespace thermal
