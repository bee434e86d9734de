#pragma once
// A table of values over time as CSV: a header "time,<columns>", then one
// row per output time, each handed to the system as it is added. The table
// is under a temporary name until publish() (see OutputFile); rows added
// after that are appended where it is, each whole. A restart continuing
// an earlier run's table keeps that table's rows before its own first row.

#include "output/OutputFile.h"

#include <optional>
#include <string>
#include <vector>

namespace thermal {

// Where a continued table's own rows begin: the rows of the table already
// at the path with an earlier time are kept (and one at this time too when
// keepAtTime), provided its header is this table's.
struct ContinuedRows {
  double time = 0.0;
  bool keepAtTime = false;
};

class CsvTable {
public:
  // Creates path's temporary file and writes the header; a column name
  // holding a comma or a quote is quoted. With continued, the rows the
  // earlier table at path holds before continued->time follow the header.
  CsvTable(const std::string& path, const std::vector<std::string>& columns,
           const std::optional<ContinuedRows>& continued = std::nullopt);

  // Appends "time,values[0],...": exactly one value per column.
  void addRow(double time, const std::vector<double>& values);
  // Puts the table under its name with the rows so far.
  void publish() { file_.publish(); }

  const std::string& path() const { return file_.path(); }
  std::size_t columnCount() const { return columns_; }

private:
  OutputFile file_;
  std::size_t columns_;
};

}  // namespace thermal
