#include "mesh/MshReader.h"

#include <algorithm>
#include <numeric>
#include <string_view>

#include "core/Error.h"
#include "mesh/MappedFile.h"
#include "mesh/MshFrame.h"
#include "mesh/MshSections.h"
#include "mesh/PartitionedMsh.h"
#include "mesh/SubMesh.h"

namespace thermal {
namespace msh {
namespace {

// Walks the sections of one file and assembles the mesh.
class MshParser {
public:
  MshParser(const char* data, std::size_t size, const MeshReadOptions& options)
      : s_(data, data, data + size) {
    file_.base = data;
    file_.size = size;
    file_.chunkBytes = options.chunkBytes;
  }

  Mesh run(const std::string& path) {
    try {
      mesh_.file = path;
      readMeshFormat(s_, file_);
      NodesThenElements order;
      forEachSection(s_, [&](const std::string& name, std::size_t at) { return readSection(name, at, order); });
      order.checkBoth();
      buildElementLists(elements_, mesh_);
      return std::move(mesh_);
    } catch (const ParseFailure& f) {
      throw located(f, file_, path);
    }
  }

private:
  bool readSection(const std::string& name, std::size_t at, NodesThenElements& order);

  FileContext file_;
  Scanner s_;
  Mesh mesh_;
  Entities entities_;
  NodeIndex index_;
  FileElements elements_;
};

bool MshParser::readSection(const std::string& name, std::size_t at, NodesThenElements& order) {
  if (name == "PhysicalNames") {
    readPhysicalNames(s_, mesh_.groupNames);
  } else if (name == "Entities" && file_.version == 4) {
    readEntities4(s_, file_, entities_);
  } else if (name == "PartitionedEntities") {
    // a file whose $PartitionedEntities comes first goes to the partition reader
    failAt(at, "$PartitionedEntities must come before $Nodes");
  } else if (name == "Nodes") {
    order.nodes(at);
    FileNodes nodes;
    if (file_.version == 2)
      readNodes2(s_, file_, at, nodes);
    else
      readNodes4(s_, file_, at, nodes);
    placeNodes(std::move(nodes), file_.base, file_.size, mesh_);
    index_ = NodeIndex(mesh_.nodeTag);
  } else if (name == "Elements") {
    order.elements(at);
    if (file_.version == 2)
      readElements2(s_, file_, at, index_, elements_);
    else
      readElements4(s_, file_, at, index_, entities_, elements_);
  } else if (name == "Periodic") {
    readPeriodic(s_, file_, at, mesh_.file, index_, mesh_, mesh_.periodic);
  } else {
    return false;  // read past, as every section the solver does not use
  }
  return true;
}

// The elements of list in ascending tag order; the copies of one element
// for several groups keep theirs.
std::vector<std::int64_t> inTagOrder(const ElementList& list) {
  std::vector<std::int64_t> order(list.size());
  std::iota(order.begin(), order.end(), std::int64_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::int64_t a, std::int64_t b) { return list.tag[static_cast<std::size_t>(a)] < list.tag[static_cast<std::size_t>(b)]; });
  return order;
}

// A file gmsh partitioned, read whole by the partition reader: the elements
// of every partition (not those gmsh adds on partition boundaries, nor the
// ghost cells of $GhostElements), in the groups of their parent entities,
// in tag order, so the mesh is that of the unpartitioned file.
Mesh readAllPartitions(const char* data, std::size_t size, const std::string& path, const MeshReadOptions& options) {
  const Mesh read = parseOwnPartitions(data, size, path, 0, 1, options).mesh;
  if (read.cells.size() == 0) throw InputError(path, 0, "the mesh has no elements");
  std::vector<std::int32_t> mark(read.nodeCount(), -1);
  Mesh mesh = extractElements(read, inTagOrder(read.cells), inTagOrder(read.pieces), mark);
  mesh.groupNames = read.groupNames;
  mesh.warnings = read.warnings;
  mesh.periodic = periodicPairsIn(read, mesh);
  return mesh;
}

}  // namespace
}  // namespace msh

Mesh parseMesh(const char* data, std::size_t size, const std::string& path, const MeshReadOptions& options) {
  if (isPartitionedMsh(data, size)) return msh::readAllPartitions(data, size, path, options);
  return msh::MshParser(data, size, options).run(path);
}

Mesh parseMesh(const char* data, std::size_t size, const std::string& path) {
  return parseMesh(data, size, path, MeshReadOptions());
}

Mesh readMesh(const std::string& path) {
  const MappedFile file(path);
  return file.checked([&] { return parseMesh(file.data(), file.size(), path); });
}

}  // namespace thermal
