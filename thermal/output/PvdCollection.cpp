/*
 * Keeps the entries of a time series in memory and writes the whole collection file anew from them
 * through replaceFile(). add() writes at once, while keep() only records, so kept entries reach
 * the disk with the next add() or write().
 */
#include "output/PvdCollection.h"

#include <cstdio>
#include <utility>

#include "output/OutputFile.h"
#include "output/TextFormat.h"

namespace thermal {

std::string stepStem(const std::string& stem, int step) {
  // %06d pads but does not cut: step 12 gives 000012, step 1234567 keeps its seven digits.
  char number[16];
  std::snprintf(number, sizeof number, "%06d", step);
  return stem + "_" + number;
}

PvdCollection::PvdCollection(std::string path) : path_(std::move(path)) {}

void PvdCollection::add(int step, double time, const std::string& file) {
  bool replaced = false;
  // No early exit: keep() does not look for duplicates, so several entries may share the step.
  for (Entry& e : entries_)
    if (e.step == step) {
      e.time = time;
      e.file = file;
      replaced = true;
    }
  if (!replaced) entries_.push_back({step, time, file});
  write();
}

void PvdCollection::keep(int step, double time, const std::string& file) { entries_.push_back({step, time, file}); }

void PvdCollection::write() const {
  std::string xml =
      "<?xml version=\"1.0\"?>\n"
      "<VTKFile type=\"Collection\" version=\"0.1\" byte_order=\"LittleEndian\">\n"
      "  <Collection>\n";
  for (const Entry& e : entries_) {
    xml += "    <DataSet timestep=\"";
    appendNumber(xml, e.time);
    xml += "\" group=\"\" part=\"0\" file=\"" + xmlEscaped(e.file) + "\"/>\n";
  }
  xml += "  </Collection>\n"
         "</VTKFile>\n";
  replaceFile(path_, xml);
}

}  // namespace thermal
