#pragma once
// The classes of nodes that periodic pairs tie together, each solved as
// one unknown: pairs chain (a slave of a slave, the corners of a doubly
// periodic cell), so every node of a class is tied to one final master.
// gmsh pairs the vertices only: a mid-side node of a second-order cell
// whose vertices are all slaves is tied to the node of the same place on
// the edge or face between their masters.

#include <cstdint>
#include <string>
#include <vector>

namespace thermal {

struct Mesh;

// master[v] for every node v of the mesh (v itself when untied), from its
// periodic pairs. A class's master is its lowest node that is nobody's
// slave, or its lowest node when every node is a slave (pairs in a ring).
std::vector<std::int32_t> periodicMasters(const Mesh& mesh);

// periodicMasters for a model with periodic = true (at line of modelFile):
// throws InputError when the mesh has no $Periodic section, and the
// reader's message when a pair does not lie where its transform says.
std::vector<std::int32_t> checkedPeriodicMasters(const Mesh& mesh, const std::string& modelFile, int line);

}  // namespace thermal
