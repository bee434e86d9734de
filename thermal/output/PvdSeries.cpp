#include "output/PvdSeries.h"

#include "output/OutputFile.h"
#include "output/TextFormat.h"
#include "output/VtuWriter.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace thermal {

PvdSeries::PvdSeries(const std::string& base)
    : base_(base),
      stem_(std::filesystem::path(base).filename().string()),
      pvdPath_(base + ".pvd") {
  if (stem_.empty()) throw std::invalid_argument("PvdSeries: base '" + base + "' names no file");
  writeCollection();
}

std::string PvdSeries::vtuName(int step) const {
  char number[16];
  std::snprintf(number, sizeof number, "%06d", step);
  return stem_ + "_" + number + ".vtu";
}

std::string PvdSeries::vtuPath(int step) const {
  return (std::filesystem::path(base_).parent_path() / vtuName(step)).string();
}

void PvdSeries::addStep(int step, double time, const Mesh& mesh,
                        const std::vector<Field>& pointFields,
                        const std::vector<Field>& cellFields) {
  if (step < 0) throw std::invalid_argument("PvdSeries: negative step number " + std::to_string(step));
  writeVtu(vtuPath(step), mesh, pointFields, cellFields);

  bool replaced = false;
  for (Entry& e : entries_)
    if (e.step == step) {
      e.time = time;
      replaced = true;
    }
  if (!replaced) entries_.push_back({step, time});
  writeCollection();
}

void PvdSeries::writeCollection() const {
  std::string xml =
      "<?xml version=\"1.0\"?>\n"
      "<VTKFile type=\"Collection\" version=\"0.1\" byte_order=\"LittleEndian\">\n"
      "  <Collection>\n";
  for (const Entry& e : entries_) {
    xml += "    <DataSet timestep=\"";
    appendNumber(xml, e.time);
    xml += "\" group=\"\" part=\"0\" file=\"" + xmlEscaped(vtuName(e.step)) + "\"/>\n";
  }
  xml += "  </Collection>\n"
         "</VTKFile>\n";
  replaceFile(pvdPath_, xml);
}

}  // namespace thermal
