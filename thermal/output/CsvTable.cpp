#include "output/CsvTable.h"

#include "output/TextFormat.h"

#include <stdexcept>

namespace thermal {

CsvTable::CsvTable(const std::string& path, const std::vector<std::string>& columns)
    : file_(path), columns_(columns.size()) {
  std::string header = "time";
  for (const std::string& c : columns) header += "," + csvField(c);
  file_.write(header + "\n");
}

void CsvTable::addRow(double time, const std::vector<double>& values) {
  if (values.size() != columns_)
    throw std::invalid_argument(path() + ": a row of " + std::to_string(values.size()) +
                                " values for " + std::to_string(columns_) + " columns");
  std::string row;
  appendNumber(row, time);
  for (const double v : values) {
    row += ',';
    appendNumber(row, v);
  }
  row += '\n';
  file_.write(row);
}

}  // namespace thermal
