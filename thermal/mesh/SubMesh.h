#pragma once
// A part of a mesh record: a subset of its elements with the nodes they use.

#include <cstdint>
#include <vector>

#include "mesh/Mesh.h"

namespace thermal {

// The sub-mesh of the listed cells and pieces of mesh (in the order given)
// and the nodes they use, in ascending node index order. nodeMark is
// scratch space of mesh.nodeCount() entries, all -1 on entry and on return.
// The sub-mesh has mesh's dim and file, not its group names.
Mesh extractElements(const Mesh& mesh, const std::vector<std::int64_t>& cells,
                     const std::vector<std::int64_t>& pieces, std::vector<std::int32_t>& nodeMark);
// The same with the listed contact faces (Mesh::contacts) and their nodes.
Mesh extractElements(const Mesh& mesh, const std::vector<std::int64_t>& cells, const std::vector<std::int64_t>& pieces,
                     const std::vector<std::int64_t>& contacts, std::vector<std::int32_t>& nodeMark);

}  // namespace thermal
