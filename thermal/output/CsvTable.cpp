#include "output/CsvTable.h"

#include "output/TextFormat.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace thermal {

namespace {

// The rows of the table at path up to where `from` begins, when its first
// line is header; none when there is no such table (or another's).
std::string rowsBefore(const std::string& path, const std::string& header, const ContinuedRows& from) {
  std::ifstream in(path, std::ios::binary);
  std::string line, kept;
  if (!in || !std::getline(in, line) || line != header) return kept;
  while (std::getline(in, line)) {
    char* end = nullptr;
    const double t = std::strtod(line.c_str(), &end);
    if (end == line.c_str() || *end != ',') break;
    if (t > from.time || (t == from.time && !from.keepAtTime)) break;
    kept += line;
    kept += '\n';
  }
  return kept;
}

}  // namespace

CsvTable::CsvTable(const std::string& path, const std::vector<std::string>& columns,
                   const std::optional<ContinuedRows>& continued)
    : file_(path), columns_(columns.size()) {
  std::string header = "time";
  for (const std::string& c : columns) header += "," + csvField(c);
  const std::string kept = continued ? rowsBefore(path, header, *continued) : std::string();
  file_.write(header + "\n" + kept);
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
