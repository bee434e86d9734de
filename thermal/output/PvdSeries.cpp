/*
 * Names the files of each time step from one base path, and hands the mesh and fields to
 * writeVtu() and the entry to the collection. Steps kept from an earlier series are recorded at
 * construction, ahead of new ones, without touching the disk.
 */
#include "output/PvdSeries.h"

#include "output/VtuWriter.h"

#include <filesystem>
#include <stdexcept>

namespace thermal {

PvdSeries::PvdSeries(const std::string& base, const std::vector<KeptStep>& kept)
    : base_(base),
      stem_(std::filesystem::path(base).filename().string()),
      collection_(base + ".pvd") {
  // A base such as "out/" has an empty file name part.
  if (stem_.empty()) throw std::invalid_argument("PvdSeries: base '" + base + "' names no file");
  for (const KeptStep& k : kept) collection_.keep(k.step, k.time, k.file);
}

std::string PvdSeries::vtuName(int step) const { return stepStem(stem_, step) + ".vtu"; }

std::string PvdSeries::vtuPath(int step) const {
  return (std::filesystem::path(base_).parent_path() / vtuName(step)).string();
}

void PvdSeries::addStep(int step, double time, const Mesh& mesh,
                        const std::vector<Field>& pointFields,
                        const std::vector<Field>& cellFields) {
  // The data file comes first: if writing it throws, the collection is not changed and does not
  // list a missing file.
  writeStepFile(step, mesh, pointFields, cellFields);
  listStep(step, time);
}

void PvdSeries::writeStepFile(int step, const Mesh& mesh, const std::vector<Field>& pointFields,
                              const std::vector<Field>& cellFields) {
  if (step < 0) throw std::invalid_argument("PvdSeries: negative step number " + std::to_string(step));
  writeVtu(vtuPath(step), mesh, pointFields, cellFields);
}

void PvdSeries::listStep(int step, double time) { collection_.add(step, time, vtuName(step)); }

}  // namespace thermal
