// Feeds arbitrary bytes to the mesh reader. A malformed mesh must end in an
// InputError; an accepted one must satisfy the record's invariants.
#include <cstddef>
#include <cstdint>

#include "FeModel.h"
#include "InputError.h"

namespace {

void require(bool ok) {
  if (!ok) __builtin_trap();
}

void checkRows(int** rows, int count, int first, int width, int nodes) {
  for (int e = 0; e < count; ++e)
    for (int k = first; k < width; ++k) require(rows[e][k] >= 1 && rows[e][k] <= nodes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  char name[] = "fuzz.msh";
  try {
    FeModel m(name, reinterpret_cast<const char*>(data), size);
    require(m.N >= 0 && m.Ne >= 0 && m.Nb >= 0 && m.Ne + m.Nb == m.Nte);
    if (m.Npe > 0) {
      checkRows(m.connect, m.Ne, 0, m.Npe, m.N);
      checkRows(m.bconnect, m.Nb, 1, m.Nbpe + 1, m.N);
    }
    m.deleteModel();
  } catch (const InputError&) {
  }
  return 0;
}
