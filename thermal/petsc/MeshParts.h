#pragma once
// Pieces of a mesh record as messages: a subset of the elements with the
// nodes they use, packed for another rank and merged there.

#include <cstdint>
#include <vector>

#include "mesh/Mesh.h"
#include "mesh/SubMesh.h"
#include "petsc/Exchange.h"

namespace thermal {

// The nodes, cells, pieces and contact faces of mesh (not its names, dim or
// file).
void packMesh(const Mesh& mesh, Packer& out);
Mesh unpackMesh(Unpacker& in);

// dim, file and the group names, for every rank.
void packMeshHeader(const Mesh& mesh, Packer& out);
void unpackMeshHeader(Unpacker& in, Mesh& mesh);

// Appends the elements of list, with their node indices mapped by nodeMap.
void appendElements(const ElementList& list, const std::vector<std::int32_t>& nodeMap, ElementList& to);

}  // namespace thermal
