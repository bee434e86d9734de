#pragma once
// A time series for ParaView: one .vtu per output time and a .pvd
// collection that lists them with their times.

#include "mesh/Mesh.h"
#include "output/Field.h"
#include "output/PvdCollection.h"

#include <string>
#include <vector>

namespace thermal {

// An entry a continued series keeps from the collection it continues.
struct KeptStep {
  int step = 0;
  double time = 0.0;
  std::string file;  // relative to the collection's folder
};

class PvdSeries {
public:
  // base: path without extension, e.g. "out/plate": the collection is
  // out/plate.pvd, step 12 is out/plate_000012.vtu. Nothing is written
  // before the first step, so that an earlier run's series stays whole
  // until this run has a step to show; a restart continuing a series
  // gives the entries it keeps from it.
  explicit PvdSeries(const std::string& base, const std::vector<KeptStep>& kept = {});

  // Writes the .vtu of this step (see writeVtu) and rewrites the collection
  // with it added; a step number given again replaces its entry.
  void addStep(int step, double time, const Mesh& mesh, const std::vector<Field>& pointFields,
               const std::vector<Field>& cellFields);
  // addStep in its two parts: the step's .vtu, then its entry in the
  // collection (a short file, rewritten whole).
  void writeStepFile(int step, const Mesh& mesh, const std::vector<Field>& pointFields,
                     const std::vector<Field>& cellFields);
  void listStep(int step, double time);

  const std::string& pvdPath() const { return collection_.path(); }
  std::string vtuPath(int step) const;

private:
  std::string vtuName(int step) const;  // relative to the collection's folder

  std::string base_;  // as given
  std::string stem_;  // file name part of base
  PvdCollection collection_;
};

}  // namespace thermal
