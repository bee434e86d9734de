#pragma once
// The unknowns of the distributed system: every node of a domain cell whose
// temperature is not prescribed, numbered by rank ranges (a rank's owned
// free nodes in Hilbert curve order). Prescribed nodes are eliminated, as
// in the serial solver; a node in no cell and not prescribed keeps its
// initial value.
//
// The owner of a node decides whether it is prescribed (it holds every
// piece at the node); the other ranks that hold the node ask it. A
// periodic class (owned whole by one rank) is one unknown, its master's.

#include <mpi.h>

#include <cstdint>
#include <vector>

#include "assembly/HeatProblem.h"
#include "petsc/RankMesh.h"

namespace thermal {

struct RankDofs {
  std::vector<std::int64_t> dof;   // global row of each local node, -1 when not solved for
  std::vector<std::int32_t> fixed; // Dirichlet condition (index into model.dirichlet) of each local node, or -1
  std::vector<std::int32_t> ownRow;// local row (0 .. ownDofs - 1) of each owned free master, -1 for any other
  std::vector<std::int32_t> place; // per prescribed tied node: the node whose place gives its value, else -1
  std::int64_t dofStart = 0;       // global row of the first owned free node
  std::int64_t ownDofs = 0;
  std::int64_t globalDofs = 0;
  std::int64_t globalFixed = 0;    // prescribed nodes of the whole mesh
};

// Every rank calls it with its part and the model bound to its local mesh.
RankDofs numberDofs(MPI_Comm comm, const RankMesh& part, const HeatProblem& problem);

// The rank's share of the problem: the prescribed nodes its owners
// decided, its own cells and owned nodes, and the pieces it counts (each
// piece and contact face on the owner of its node with the lowest global
// number).
ProcessShare shareOf(const RankMesh& part, const RankDofs& dofs, int rank);

}  // namespace thermal
