#pragma once
// Reads a temperature field back from a result of thermal, to start a run
// from it: a .vtu (the point array "temperature" of the appended raw
// block thermal writes), a .pvd (the .vtu of its last time) or a .msh with
// a $NodeData view "temperature" (its last step, MSH 2.2 text as thermal
// writes it).

#include <cstddef>
#include <string>
#include <vector>

namespace thermal {

struct Mesh;

// One entry of a .pvd collection.
struct SeriesEntry {
  double time = 0.0;
  std::string file;  // as the collection names it, relative to its folder
  int step = 0;      // from the file's name stem_NNNNNN, 0 when it has none
};

struct StoredField {
  std::string file;                 // the file the values came from (a .pvd's .vtu)
  std::vector<double> xyz;          // 3 per node, in the file's order
  std::vector<double> temperature;  // per node
  bool hasTime = false;             // .pvd and .msh store the time, a .vtu does not
  double time = 0.0;
  int step = 0;                     // the step number of its output (0 when unknown)
  std::vector<SeriesEntry> series;  // a .pvd's entries, in the file's order
};

// Reads the field of path for a mesh of `nodes` nodes (named meshName in
// messages); throws InputError naming the file, the line or byte at fault
// and, for another node count, both counts, before any array is read.
StoredField readStoredField(const std::string& path, std::size_t nodes, const std::string& meshName);

// Throws InputError(file, line, ...) when a node of the field lies
// elsewhere than the mesh's node of the same index, naming both points.
void checkFieldMatchesMesh(const StoredField& field, const Mesh& mesh, const std::string& file, int line);

}  // namespace thermal
