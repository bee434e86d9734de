#pragma once
// Giving each rank its part of the mesh.
//
// Two ways in: rank 0 reads the whole file and partitions the cells
// (scatterMesh), or every rank reads its own partitions of a file that gmsh
// partitioned (readOwnPartitions, mesh/PartitionedMsh.h). Both give each
// rank its own cells, boundary pieces and their nodes; completeRankMesh
// then finds the owner of every node, brings in the halo and numbers the
// nodes by rank ranges.
//
// Contact conductance and periodic conditions change the nodes themselves,
// so rank 0 does that on the whole mesh before it partitions it (a step
// given to scatterMesh): splitting a node needs every cell around it, and
// the mid-side ties of second-order cells the cells of both periodic
// sides, which no rank holds before the halo is known. Done there, the
// copies, their tags and the periodic classes are the single process's by
// construction, with its messages, and the ranks only carry them: the
// contact faces like pieces, the (small) list of tied nodes on every rank.
// Only models with these keys pay for the read on one rank.

#include <mpi.h>

#include <functional>
#include <string>
#include <vector>

#include "mesh/Mesh.h"
#include "petsc/Partition.h"
#include "petsc/RankMesh.h"

namespace thermal {

// The periodic classes of the whole mesh, which every rank holds (the
// nodes of the periodic boundaries only): each member by ascending tag,
// the tag of its class's master (its own for the master) and its place.
struct TiedNodes {
  bool tied = false;                  // periodic = true
  std::string unused;                 // the mesh's $Periodic warning, or empty
  std::vector<std::int64_t> tag, master;
  std::vector<double> xyz;            // 3 per member

  // The tag of the master of node tag (tag itself when untied).
  std::int64_t masterOf(std::int64_t nodeTag) const;
};

// The classes of masters (the master of every node of mesh).
TiedNodes tiedNodesOf(const Mesh& mesh, const std::vector<std::int32_t>& masters);

struct OwnPart {
  Mesh mesh;               // the rank's own cells and pieces, nodes by ascending tag
  std::string partitioner; // how the cells were split, for the log
  double readSeconds = 0;       // rank 0's read of the file
  double partitionSeconds = 0;  // and its partition of the cells
  TiedNodes ties;               // what rank 0's step tied on the whole mesh
};

// Rank 0's step on the whole mesh before it is partitioned: the model's
// node copies (Mesh::contacts) and periodic classes.
using WholeMeshStep = std::function<TiedNodes(Mesh& whole)>;

// Rank 0 reads path (the serial reader, so every format it reads), checks
// its cells, partitions them among the ranks (split: along the curve, or
// by the graph partitioner) and sends each rank its part.
// Every rank calls it; a bad file fails every rank with rank 0's message.
// With a step, rank 0 runs it on the whole mesh first; each contact face
// goes to the rank of its - side's cell, and the tied nodes to every rank.
OwnPart scatterMesh(MPI_Comm comm, const std::string& path, CellSplit split, const WholeMeshStep& step = {});

// Node owners (the lowest rank that has the node in one of its cells), the
// halo elements, the local node order and the global node numbers. Every
// rank calls it with its own part.
//
// A periodic class is owned whole by one rank (the lowest that has one of
// its members in a cell), so the halo brings it the cells around every
// member and its master's row is complete; a rank holding any member of a
// class holds every member (as nodes, with or without cells), and its
// mesh's periodic pairs tie each member to the master, so that its
// HeatProblem finds the classes as the single process does. Contact faces
// go to every rank that owns one of their nodes, as pieces do.
RankMesh completeRankMesh(MPI_Comm comm, Mesh&& own, const TiedNodes& ties = {});

}  // namespace thermal
