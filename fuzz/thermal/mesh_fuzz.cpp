// Feeds arbitrary bytes to the full solver's mesh reader. A malformed mesh
// must end in an InputError; an accepted one must be a consistent record,
// and small parse chunks on two threads must give the same outcome.
#include <omp.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Shape.h"
#include "core/Error.h"
#include "mesh/MshReader.h"

namespace {

void require(bool ok) {
  if (!ok) __builtin_trap();
}

// offset delimits each element's nodes: two triangles give 0, 3, 6 and six entries in nodes. The
// size checks come first because the loop indexes these arrays.
void checkList(const thermal::ElementList& list, const thermal::Mesh& mesh, bool cells) {
  require(list.offset.size() == list.size() + 1 && list.offset[0] == 0);
  require(list.group.size() == list.size() && list.tag.size() == list.size());
  require(static_cast<std::size_t>(list.offset.back()) == list.nodes.size());
  for (std::size_t e = 0; e < list.size(); ++e) {
    const ElementKind* kind = findElementKind(list.code[e]);
    require(kind != nullptr && list.nodeCount(e) == kind->meshNpe);
    // In a 2D mesh the triangles are cells, while lines and points are pieces.
    require(cells ? kind->nDim == mesh.dim : kind->nDim < mesh.dim);
    for (int k = 0; k < list.nodeCount(e); ++k)
      require(list.nodesOf(e)[k] >= 0 && static_cast<std::size_t>(list.nodesOf(e)[k]) < mesh.nodeCount());
  }
}

void checkMesh(const thermal::Mesh& mesh) {
  require(mesh.xyz.size() == 3 * mesh.nodeCount());
  // Strict order also rules out duplicate tags. Starting at 1 keeps i - 1 in range.
  for (std::size_t i = 1; i < mesh.nodeCount(); ++i) require(mesh.nodeTag[i - 1] < mesh.nodeTag[i]);
  for (const double x : mesh.xyz) require(std::isfinite(x));
  require(mesh.cells.size() > 0);
  checkList(mesh.cells, mesh, true);
  checkList(mesh.pieces, mesh, false);
}

bool same(const thermal::ElementList& a, const thermal::ElementList& b) {
  return a.code == b.code && a.offset == b.offset && a.nodes == b.nodes && a.group == b.group && a.tag == b.tag;
}

// Coordinates are compared exactly, without a tolerance. checkMesh has already ruled out NaN,
// which would make a mesh differ from itself.
bool same(const thermal::Mesh& a, const thermal::Mesh& b) {
  return a.dim == b.dim && a.nodeTag == b.nodeTag && a.xyz == b.xyz && same(a.cells, b.cells) &&
         same(a.pieces, b.pieces) && a.groupNames == b.groupNames;
}

// The parsed mesh, or the message of its InputError.
struct Outcome {
  thermal::Mesh mesh;
  std::string error;
};

// Only InputError becomes an outcome; any other exception escapes and ends the run as a failure.
Outcome parse(const char* data, std::size_t size, std::size_t chunkBytes) {
  Outcome outcome;
  try {
    outcome.mesh = thermal::parseMesh(data, size, "fuzz.msh", thermal::MeshReadOptions{chunkBytes});
  } catch (const thermal::InputError& e) {
    outcome.error = e.what();
    // An empty error string means acceptance, so a rejection without a message would be mistaken
    // for a parsed mesh.
    require(!outcome.error.empty());
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  omp_set_num_threads(2);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const Outcome whole = parse(text, size, thermal::MeshReadOptions().chunkBytes);
  if (whole.error.empty()) checkMesh(whole.mesh);
  // Chunks of 16 bytes make even short inputs span several chunks, with boundaries falling inside
  // lines. The error texts must match too, so a reported line number may not depend on the
  // chunking.
  const Outcome pieces = parse(text, size, 16);
  require(pieces.error == whole.error);
  if (whole.error.empty()) require(same(pieces.mesh, whole.mesh));
  return 0;
}
