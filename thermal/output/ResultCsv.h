#pragma once
// The two CSV tables of a run: temperatures at probe points and the heat
// balance of the groups. Each is under its name from publish() on (see
// CsvTable).

#include "output/CsvTable.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace thermal {

// BASE_probes.csv: one column per probe point, named by its coordinates,
// e.g. "T(0.5;0.25;0)".
class ProbeCsv {
public:
  // continuedAt: a restart's start time when it continues the run that
  // wrote the table (the restart writes its own row at that time).
  ProbeCsv(const std::string& base, const std::vector<std::array<double, 3>>& points,
           std::optional<double> continuedAt = std::nullopt);

  // temperatures: one per probe point, in the order given to the constructor.
  void addRow(double time, const std::vector<double>& temperatures) { table_.addRow(time, temperatures); }
  void publish() { table_.publish(); }

  const std::string& path() const { return table_.path(); }

  // The column name of a probe at p.
  static std::string columnName(const std::array<double, 3>& p);

private:
  CsvTable table_;
};

// BASE_heat.csv: "time,<group names...>,source,stored,imbalance".
class HeatBalanceCsv {
public:
  // continuedAt: as for ProbeCsv; the restart's first row comes after it,
  // so the earlier run's row at that time is kept.
  HeatBalanceCsv(const std::string& base, const std::vector<std::string>& groupNames,
                 std::optional<double> continuedAt = std::nullopt);

  // groupHeat: one value per group, in the order given to the constructor.
  void addRow(double time, const std::vector<double>& groupHeat, double source, double stored,
              double imbalance);
  void publish() { table_.publish(); }

  const std::string& path() const { return table_.path(); }

private:
  CsvTable table_;
  std::size_t groups_;
};

}  // namespace thermal
