// Feeds arbitrary bytes to the "model.txt" reader on a one-triangle mesh. A
// malformed file must end in an InputError; an accepted one must give lists
// that hold what their counts say.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "FeModel.h"
#include "InputError.h"

namespace {

const char MESH[] =
    "$Nodes\n3\n1 0 0 0\n2 1 0 0\n3 0 1 0\n$EndNodes\n$Elements\n2\n1 1 2 1 1 1 2\n"
    "2 2 2 10 1 1 2 3\n$EndElements\n";

void require(bool ok) {
  if (!ok) __builtin_trap();
}

void checkList(const int* groups, int count) {
  require(count >= 0 && count <= 18);
  require(count == 0 || groups != nullptr);
  volatile unsigned sum = 0;
  for (int i = 0; i < count; ++i) sum = sum + static_cast<unsigned>(groups[i]);  // reads every entry
  (void)sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  char name[] = "fuzz.msh";
  FeModel m(name, MESH, sizeof MESH - 1);
  try {
    const ParameterCounts counts = m.readParameters(reinterpret_cast<const char*>(data), size);
    m.checkParameters(counts);
    checkList(m.dirichletGrps, m.nDirGrps);
    checkList(m.heatFluxGrps, m.nHFGrps);
    checkList(m.convectionGrps, m.nCGrps);
    for (int i = 0; i < m.nDirGrps; ++i) require(std::isfinite(m.dirichletVals[i]));
    for (int i = 0; i < m.nHFGrps; ++i) require(std::isfinite(m.heatFluxVals[i]));
    for (int i = 0; i < m.nCGrps; ++i) require(std::isfinite(m.convectionVals[i]));
    require(std::isfinite(m.dt) && std::isfinite(m.E) && std::isfinite(m.T));
  } catch (const InputError&) {
  }
  m.deleteModel();
  return 0;
}
