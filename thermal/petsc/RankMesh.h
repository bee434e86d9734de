#pragma once
// The part of a distributed mesh that one rank holds.
//
// Cells: the rank's own cells first, then the halo, the cells of other
// ranks that touch a node this rank owns. Pieces: every boundary piece
// that touches an owned node (each piece is integrated by every rank that
// owns one of its nodes, into the rows of those nodes only). So every row a
// rank owns is assembled from local elements alone.
//
// Nodes: the owned nodes first (global numbers nodeStart, nodeStart + 1,
// ..., in ascending tag order), then the other nodes of the own cells, then
// the nodes that only halo elements use. mesh.nodeTag is the node's Gmsh
// tag, the same on every rank.

#include <cstdint>
#include <vector>

#include "mesh/Mesh.h"

namespace thermal {

struct RankMesh {
  Mesh mesh;                            // local node indices
  std::size_t ownCells = 0;             // cells [0, ownCells) are this rank's
  std::size_t ownNodes = 0;             // nodes [0, ownNodes) are owned here
  std::size_t cellNodes = 0;            // nodes [0, cellNodes) are those of the own cells
  std::vector<int> nodeOwner;           // owning rank of each local node
  std::vector<std::int64_t> nodeGlobal; // global node number of each local node
  std::int64_t nodeStart = 0;           // global number of the first owned node
  std::int64_t globalNodes = 0;         // nodes of the whole mesh
  std::int64_t globalCells = 0;         // cells of the whole mesh
  std::int64_t globalPieces = 0;        // boundary pieces of the whole mesh (each once)
};

}  // namespace thermal
