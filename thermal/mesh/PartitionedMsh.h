#pragma once
// The reader of meshes that gmsh saved partitioned (gmsh -part N, MSH 4.1,
// text or binary): each rank reads the nodes and elements of its own
// partitions only, so no rank ever holds the whole mesh.
//
// The elements gmsh adds on partition boundaries (entities whose parent
// entity has a higher dimension) are left out, and so are ghost cells;
// otherwise the result is what the serial reader (mesh/MshReader.h) makes
// of the same elements: groups, names, element kinds, and messages with
// the file and the line (or the byte offset in binary data). A read of
// every partition by one rank keeps the $Periodic pairs; a rank reading a
// share of them gets the section's warning.

#include <cstddef>
#include <string>
#include <vector>

#include "mesh/Mesh.h"
#include "mesh/MshReader.h"

namespace thermal {

// Whether the mesh file at path has a $PartitionedEntities section before
// its nodes. False for a file that cannot be read or is not a mesh (the
// serial reader then says what is wrong).
bool isPartitionedMsh(const std::string& path);
// The same of the size bytes at data.
bool isPartitionedMsh(const char* data, std::size_t size);

// The partitions (numbered from 1, as gmsh does) that rank reads when
// partitionCount partitions are split over ranks: a contiguous range, empty
// when there are fewer partitions than ranks.
std::vector<int> partitionsOfRank(int partitionCount, int rank, int ranks);

// The periodic pairs of from whose nodes both are in to (matched by tag),
// as indices of to; the section's texts (unused, mismatch) are kept.
PeriodicNodes periodicPairsIn(const Mesh& from, const Mesh& to);

struct PartitionedRead {
  Mesh mesh;               // the rank's elements and the nodes they use, by ascending tag
  int partitionCount = 0;  // partitions in the file
};

// Reads the partitions of rank out of ranks, the kept blocks parsed in
// parallel tasks (options.chunkBytes). Throws InputError for a malformed
// file; mesh.dim is that of the rank's elements (0 when it has none).
PartitionedRead readOwnPartitions(const std::string& path, int rank, int ranks,
                                  const MeshReadOptions& options = MeshReadOptions());
// The same of the size bytes at data; path names them in messages.
PartitionedRead parseOwnPartitions(const char* data, std::size_t size, const std::string& path, int rank, int ranks,
                                   const MeshReadOptions& options);

}  // namespace thermal
