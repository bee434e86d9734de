#pragma once
// Splitting a mesh among ranks: by default the cells in the order of a
// Hilbert curve through their centroids, cut into runs of equal count (a
// few passes over the cells and some small reductions); or the dual graph
// of the cells (two cells are neighbours when they share a facet) cut by
// PETSc's MatPartitioning (PT-Scotch, fewer cut facets for much longer).

#include <mpi.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mesh/Mesh.h"
#include "petsc/PetscHandle.h"

namespace thermal {

// The dual graph in compressed rows: the neighbours of cell c are
// adjacency[start[c] .. start[c + 1]), ascending.
struct CellGraph {
  std::vector<std::int64_t> start;
  std::vector<std::int32_t> adjacency;
};

// Cells are neighbours when they share a facet: all the corner nodes of
// one (a point on lines, an edge on surfaces, a face in volumes).
CellGraph cellDualGraph(const Mesh& mesh);

// How the cells are split: along the Hilbert curve, or by a graph
// partitioner through PETSc.
enum class CellSplit { Curve, Graph };

// The CellSplit a --partition word names ("hilbert" or "scotch").
CellSplit cellSplitNamed(const std::string& word);

// The centroid of every cell of mesh (the mean of its nodes), 3 per cell.
std::vector<double> cellCentroids(const Mesh& mesh);

// The part of each of this rank's cells, given their centroids (3 per
// cell) and the global index of its first (the cells numbered in file
// order over the ranks). The curve runs through the box of every rank's
// centroids, on a grid for the total cell count; the cells in the order of
// (curve key, global index) are cut into parts runs whose lengths differ by
// one at most, by a search for the cut points with one reduction of
// parts - 1 counts a round. The result depends on the cells only: not on
// timing, nor on how they are shared among the ranks (one rank holding
// every cell gets the same parts), nor on the thread count.
std::vector<int> curvePartition(MPI_Comm comm, const std::vector<double>& centroids, std::int64_t firstCell, int parts);

struct CellPartition {
  std::vector<int> part;  // part of each cell, 0 .. parts - 1
  std::string method;     // the partitioner PETSc used, e.g. "ptscotch"
};

// Splits the cells of mesh into parts parts of about equal size, on one
// rank: along the curve, as curvePartition does; or with few cut facets by
// a graph partitioner (PETSC_COMM_SELF): ParMETIS when PETSc has it, else
// PT-Scotch, else PETSc's default; the option -mat_partitioning_type picks
// another. PT-Scotch runs on one thread from a fixed seed, so that a mesh
// gets the same parts in every run.
CellPartition partitionCells(const Mesh& mesh, int parts, CellSplit split);

// A dual graph (each rank its rows, of globalCells cells in all) split into
// parts by PETSc's MatPartitioning over comm.
class GraphPartitioner {
public:
  GraphPartitioner(MPI_Comm comm, const CellGraph& graph, std::int64_t globalCells, int parts);

  // Sets the partitioner; false when PETSc does not have it.
  bool tryType(const char* type);
  void setType(const char* type);
  // Takes the -mat_partitioning_* options, then splits the graph: the part
  // of each local cell, and the partitioner used in method.
  std::vector<int> apply(std::string& method);

private:
  std::size_t cells_;
  MatHandle adjacency_;  // outlives the partitioning that refers to it
  PartitioningHandle partitioning_;
};

// Makes PT-Scotch's parts repeatable (one thread, a fixed seed); called
// before each MatPartitioningApply.
void seedPartitioner();

// The part of each boundary piece: that of the first cell holding all its
// nodes (a piece is a facet of a cell, or lies inside one), else that of
// the first cell at its first node, else part 0.
std::vector<int> partitionPieces(const Mesh& mesh, const std::vector<int>& cellPart);
// The part of each contact face (Mesh::contacts): that of its - side's cell.
std::vector<int> partitionContacts(const Mesh& mesh, const std::vector<int>& cellPart);

}  // namespace thermal
