#include "mesh/MshReader.h"

#include <algorithm>
#include <string_view>

#include "core/Error.h"
#include "mesh/MappedFile.h"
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
      readFormat();
      readSections();
      buildElementLists(elements_, mesh_);
      return std::move(mesh_);
    } catch (const ParseFailure& f) {
      throw located(f, path);
    }
  }

private:
  void readFormat();
  void readSections();
  void readPhysicalNames();
  void skipSection(const std::string& name, std::size_t at);
  InputError located(const ParseFailure& f, const std::string& path) const;

  FileContext file_;
  Scanner s_;
  std::size_t binaryFrom_ = NO_OFFSET;  // offsets from here on are reported as bytes
  Mesh mesh_;
  Entities entities_;
  NodeIndex index_;
  FileElements elements_;
};

// "$MeshFormat", "version file-type data-size", in binary files the integer
// 1 in the writer's byte order, "$EndMeshFormat".
void MshParser::readFormat() {
  if (!s_.atMarker("$MeshFormat")) s_.fail("not a Gmsh mesh file: it does not start with $MeshFormat");
  s_.skipLine();
  s_.skipBlanks();
  const std::size_t versionAt = s_.offset();
  const std::string version(s_.word());
  if (version == "2.2")
    file_.version = 2;
  else if (version == "4.1")
    file_.version = 4;
  else
    failAt(versionAt, "MSH version " + (version.empty() ? std::string("(none)") : version) +
                          " is not supported; save the mesh as MSH 4.1 or 2.2 (gmsh -format msh41)");
  file_.binary = s_.integerIn("file type", 0, 1) == 1;
  s_.skipBlanks();
  const std::size_t sizeAt = s_.offset();
  const std::int64_t dataSize = s_.integer("data size");
  if (dataSize != 8)
    failAt(sizeAt, "data size " + std::to_string(dataSize) + " is not supported (only 8, as gmsh writes it)");
  s_.endLine("the format line");
  if (file_.binary) {
    binaryFrom_ = s_.offset();
    const std::int32_t one = s_.value<std::int32_t>(false, "the binary marker");
    if (one != 1 && byteSwapped(one) != 1)
      failAt(binaryFrom_, "binary marker is " + std::to_string(one) + ", not 1 in either byte order");
    file_.swap = one != 1;
  }
  s_.expectMarker("$EndMeshFormat", nullptr);
}

void MshParser::readSections() {
  bool haveNodes = false, haveElements = false;
  for (s_.skipWhitespace(); !s_.atEnd(); s_.skipWhitespace()) {
    const std::size_t at = s_.offset();
    if (*s_.pos() != '$') s_.fail("expected a section marker such as $Nodes, found " + quoteToken(s_.pos(), s_.end()));
    const std::string name(s_.word().substr(1));
    s_.endLine("the section marker");
    if (name == "PhysicalNames") {
      readPhysicalNames();
    } else if (name == "Entities" && file_.version == 4) {
      readEntities4(s_, file_, entities_);
    } else if (name == "PartitionedEntities") {
      failAt(at, "partitioned meshes are not supported; save the mesh without partitions");
    } else if (name == "Nodes") {
      if (haveNodes) failAt(at, "second $Nodes section");
      FileNodes nodes;
      if (file_.version == 2)
        readNodes2(s_, file_, at, nodes);
      else
        readNodes4(s_, file_, at, nodes);
      placeNodes(std::move(nodes), file_.base, file_.size, mesh_);
      index_ = NodeIndex(mesh_.nodeTag);
      haveNodes = true;
    } else if (name == "Elements") {
      if (!haveNodes) failAt(at, "$Elements comes before $Nodes");
      if (haveElements) failAt(at, "second $Elements section");
      if (file_.version == 2)
        readElements2(s_, file_, at, index_, elements_);
      else
        readElements4(s_, file_, at, index_, entities_, elements_);
      haveElements = true;
    } else if (name.compare(0, 3, "End") == 0) {
      failAt(at, "$" + name + " closes no open section");
    } else {
      skipSection(name, at);
    }
  }
  if (!haveNodes) failAt(NO_OFFSET, "the file has no $Nodes section");
  if (!haveElements) failAt(NO_OFFSET, "the file has no $Elements section");
}

// count, then per line: dim tag "name".
void MshParser::readPhysicalNames() {
  const std::int64_t n = s_.integerIn("number of physical names", 0, MAX_TAG);
  s_.endLine("the number of physical names");
  for (std::int64_t i = 0; i < n; ++i) {
    s_.skipWhitespace();
    const std::size_t at = s_.offset();
    const int dim = static_cast<int>(s_.integerIn("physical dimension", 0, 3));
    const int tag = static_cast<int>(s_.integerIn("physical tag", 1, 0x7fffffff));
    s_.skipBlanks();
    if (s_.atEnd() || *s_.pos() != '"') s_.fail("physical name must be in double quotes");
    const char* begin = s_.pos() + 1;
    const char* end = begin;
    while (end < s_.end() && *end != '"' && *end != '\n') ++end;
    if (end >= s_.end() || *end != '"') s_.fail("physical name has no closing double quote");
    s_.seek(end + 1);
    s_.endLine("the physical name");
    if (!mesh_.groupNames.emplace(std::make_pair(dim, tag), std::string(begin, end)).second)
      failAt(at, "physical group " + std::to_string(tag) + " of dimension " + std::to_string(dim) + " is named twice");
  }
  s_.expectMarker("$EndPhysicalNames", "wrong number of names?");
}

// Sections this reader does not use ($NodeData, $Periodic, ...).
void MshParser::skipSection(const std::string& name, std::size_t at) {
  const std::string end = "$End" + name;
  const char* p = findMarkerLine(s_.pos(), s_.end(), end);
  if (!p) failAt(at, "$" + name + " is not closed by " + end);
  s_.seek(p);
  s_.skipLine();
}

InputError MshParser::located(const ParseFailure& f, const std::string& path) const {
  if (f.offset == NO_OFFSET) return InputError(path, 0, f.text);
  if (f.offset >= binaryFrom_) return InputError(path, 0, "byte " + std::to_string(f.offset) + ": " + f.text);
  const char* p = file_.base + std::min(f.offset, file_.size);
  return InputError(path, 1 + std::count(file_.base, p, '\n'), f.text);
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
  return parseMesh(file.data(), file.size(), path);
}

}  // namespace thermal
