#include "mesh/MshReader.h"

#include <algorithm>
#include <string_view>

#include "core/Error.h"
#include "mesh/MappedFile.h"
#include "mesh/MshFrame.h"
#include "mesh/MshSections.h"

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
    failAt(at, "partitioned meshes are not supported; save the mesh without partitions");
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
  } else {
    // read past, as every section the solver does not use; periodicity
    // would change the solution, so the user hears of it
    if (name == "Periodic")
      mesh_.warnings.push_back(
          located(ParseFailure{at, "the $Periodic section is ignored: the nodes it pairs are solved as separate "
                                   "nodes (periodic conditions are not supported)"},
                  file_, mesh_.file)
              .what());
    return false;
  }
  return true;
}

}  // namespace
}  // namespace msh

Mesh parseMesh(const char* data, std::size_t size, const std::string& path, const MeshReadOptions& options) {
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
