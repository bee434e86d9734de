#pragma once
// The couplings between the unknowns: nodes i and j are coupled when an
// element holds both. Gives the pattern of the solved system.

#include <cstdint>
#include <vector>

#include "linalg/CsrMatrix.h"

namespace thermal {

struct Mesh;
class DofMap;

// The nodes of every element of the system in assembly order: the domain
// cells in a locality order, then the pieces with a boundary matrix, then
// the contact faces (each with the nodes of both sides). Gathered once
// through the mesh's numbering, which gmsh leaves in no spatial order;
// the colouring and the pattern then read it in order.
struct AssemblyElements {
  std::vector<std::int64_t> start;  // elements + 1 offsets into nodes
  std::vector<std::int32_t> nodes;

  std::size_t elements() const { return start.empty() ? 0 : start.size() - 1; }
};

// cellOrder lists every cell once; couplingPieces are indices into
// mesh.pieces (e.g. those with convection).
AssemblyElements assemblyElements(const Mesh& mesh, const std::vector<std::int32_t>& cellOrder,
                                  const std::vector<std::int32_t>& couplingPieces);

// The pattern (values 0) of the couplings between the free rows of dofs
// through the elements, columns renamed to rows; every row holds its
// diagonal and its columns ascending. The elements' nodes are renamed to
// rows in place on the way.
CsrMatrix freeCouplings(AssemblyElements elements, const DofMap& dofs);

}  // namespace thermal
