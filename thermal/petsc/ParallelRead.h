#pragma once
// The mesh read by all ranks together: each rank reads its share of the
// node and element records of an MSH 4.1 or 2.2 file (mesh/MshByteRange.h), the
// ranks split the cells between them in parallel, and the cells, pieces
// and nodes move to their new ranks. No rank holds the whole mesh at any
// time. The split runs along a Hilbert curve through the cells' centroids
// (petsc/Partition.h), or partitions the dual graph of the cells that the
// ranks build between them (PETSc's MatPartitioning on the distributed
// graph: PT-Scotch or ParMETIS).
//
// Nodes are looked up through a directory: the node of tag t is kept by
// the rank of t's place in the tag range $Nodes declares (MSH 2.2: the
// range of the tags of all shares).

#include <mpi.h>

#include <string>

#include "petsc/Distribute.h"
#include "petsc/Partition.h"

namespace thermal {

// The rank's own part, as scatterMesh gives it, read in shares. Returns
// false, dropping what the shares read, when the file is not one that
// ranks read in shares (node tags wider than 32-bit indices): the caller
// then reads it on rank 0. Every rank calls it; bad input fails every rank
// with the message of the lowest rank that found it.
bool readInShares(MPI_Comm comm, const std::string& path, CellSplit split, OwnPart& part);

// The single process's check that the domain's cells share one polynomial
// order, over the cells of all ranks (each rank's in file order, the ranks
// in the order of their parts of the file path): every rank fails with the
// one line naming the first cell of each order.
void checkOneOrderOverRanks(MPI_Comm comm, const ElementList& cells, const std::string& path);

}  // namespace thermal
