/*
 * Builds the column names and rows of two tables and leaves the writing to CsvTable. The probe
 * table passes its rows straight on, while the heat table joins the group values and three totals
 * into one row, in the order of its header.
 */
#include "output/ResultCsv.h"

#include "output/TextFormat.h"

#include <stdexcept>

namespace thermal {

namespace {

std::vector<std::string> probeColumns(const std::vector<std::array<double, 3>>& points) {
  std::vector<std::string> columns;
  for (const auto& p : points) columns.push_back(ProbeCsv::columnName(p));
  return columns;
}

// Takes the names by value because the totals are appended to this copy. Their order must match
// the values inserted in HeatBalanceCsv::addRow().
std::vector<std::string> balanceColumns(std::vector<std::string> groupNames) {
  for (const char* total : {"source", "stored", "imbalance"}) groupNames.push_back(total);
  return groupNames;
}

std::optional<ContinuedRows> continuedRows(std::optional<double> at, bool keepAtTime) {
  if (!at) return std::nullopt;
  return ContinuedRows{*at, keepAtTime};
}

}  // namespace

std::string ProbeCsv::columnName(const std::array<double, 3>& p) {
  std::string name = "T(";
  for (int d = 0; d < 3; ++d) {
    // Semicolons keep the name free of the CSV separator, so the coordinates stay in one column.
    if (d > 0) name += ';';
    appendNumber(name, p[d]);
  }
  return name + ")";
}

ProbeCsv::ProbeCsv(const std::string& base, const std::vector<std::array<double, 3>>& points,
                   std::optional<double> continuedAt)
    : table_(base + "_probes.csv", probeColumns(points), continuedRows(continuedAt, false)) {}

HeatBalanceCsv::HeatBalanceCsv(const std::string& base, const std::vector<std::string>& groupNames,
                               std::optional<double> continuedAt)
    : table_(base + "_heat.csv", balanceColumns(groupNames), continuedRows(continuedAt, true)),
      groups_(groupNames.size()) {}

void HeatBalanceCsv::addRow(double time, const std::vector<double>& groupHeat, double source,
                            double stored, double imbalance) {
  // A wrong count would shift the totals under other columns.
  if (groupHeat.size() != groups_)
    throw std::invalid_argument(path() + ": " + std::to_string(groupHeat.size()) +
                                " group values for " + std::to_string(groups_) + " groups");
  std::vector<double> row = groupHeat;
  row.insert(row.end(), {source, stored, imbalance});
  table_.addRow(time, row);
}

}  // namespace thermal
