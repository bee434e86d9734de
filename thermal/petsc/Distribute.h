#pragma once
// Giving each rank its part of the mesh.
//
// Two ways in: rank 0 reads the whole file and partitions the cells
// (scatterMesh), or every rank reads its own partitions of a file that gmsh
// partitioned (readOwnPartitions, mesh/PartitionedMsh.h). Both give each
// rank its own cells, boundary pieces and their nodes; completeRankMesh
// then finds the owner of every node, brings in the halo and numbers the
// nodes by rank ranges.

#include <mpi.h>

#include <string>

#include "mesh/Mesh.h"
#include "petsc/RankMesh.h"

namespace thermal {

struct OwnPart {
  Mesh mesh;               // the rank's own cells and pieces, nodes by ascending tag
  std::string partitioner; // how the cells were split, for the log
  double readSeconds = 0;       // rank 0's read of the file
  double partitionSeconds = 0;  // and its partition of the cells
};

// Rank 0 reads path (the serial reader, so every format it reads), checks
// its cells, partitions them among the ranks and sends each rank its part.
// Every rank calls it; a bad file fails every rank with rank 0's message.
OwnPart scatterMesh(MPI_Comm comm, const std::string& path);

// Node owners (the lowest rank that has the node in one of its cells), the
// halo elements, the local node order and the global node numbers. Every
// rank calls it with its own part.
RankMesh completeRankMesh(MPI_Comm comm, Mesh&& own);

}  // namespace thermal
