#pragma once
// Splitting a mesh among ranks: the dual graph of the cells (two cells are
// neighbours when they share a facet) cut by PETSc's MatPartitioning.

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

struct CellPartition {
  std::vector<int> part;  // part of each cell, 0 .. parts - 1
  std::string method;     // the partitioner PETSc used, e.g. "ptscotch"
};

// Splits the cells of mesh into parts parts of about equal size with few
// cut facets. Runs on one rank (PETSC_COMM_SELF). The partitioner is
// ParMETIS when PETSc has it, else PT-Scotch, else PETSc's default; the
// option -mat_partitioning_type picks another. PT-Scotch runs on one
// thread from a fixed seed, so that a mesh gets the same parts in every
// run.
CellPartition partitionCells(const Mesh& mesh, int parts);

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
