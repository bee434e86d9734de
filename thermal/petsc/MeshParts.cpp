/*
 * Turns a mesh into a message and back in two separate halves: nodes with elements, and the
 * header. No field labels are written here, so each unpack function must read the same types in
 * the same order as its pack counterpart. Element lists rebuilt this way can then be joined by
 * appendElements, which renumbers their nodes.
 */
#include "petsc/MeshParts.h"

#include <string>

namespace thermal {
namespace {

void packElements(const ElementList& list, Packer& out) {
  out.putVector(list.code);
  out.putVector(list.offset);
  out.putVector(list.nodes);
  out.putVector(list.group);
  out.putVector(list.tag);
}

ElementList unpackElements(Unpacker& in) {
  ElementList list;
  list.code = in.getVector<std::uint8_t>();
  list.offset = in.getVector<std::int64_t>();
  list.nodes = in.getVector<std::int32_t>();
  list.group = in.getVector<std::int32_t>();
  list.tag = in.getVector<std::int64_t>();
  return list;
}

}  // namespace

void packMesh(const Mesh& mesh, Packer& out) {
  out.putVector(mesh.nodeTag);
  out.putVector(mesh.xyz);
  packElements(mesh.cells, out);
  packElements(mesh.pieces, out);
  packElements(mesh.contacts, out);
}

Mesh unpackMesh(Unpacker& in) {
  Mesh mesh;
  mesh.nodeTag = in.getVector<std::int64_t>();
  mesh.xyz = in.getVector<double>();
  mesh.cells = unpackElements(in);
  mesh.pieces = unpackElements(in);
  mesh.contacts = unpackElements(in);
  return mesh;
}

void packMeshHeader(const Mesh& mesh, Packer& out) {
  out.put<std::int32_t>(mesh.dim);
  out.putVector(std::vector<char>(mesh.file.begin(), mesh.file.end()));
  // The count goes first because the reader has no other way to know how many names follow.
  out.put<std::uint64_t>(mesh.groupNames.size());
  for (const auto& [key, name] : mesh.groupNames) {
    out.put<std::int32_t>(key.first);
    out.put<std::int32_t>(key.second);
    out.putVector(std::vector<char>(name.begin(), name.end()));
  }
}

void unpackMeshHeader(Unpacker& in, Mesh& mesh) {
  mesh.dim = in.get<std::int32_t>();
  const std::vector<char> file = in.getVector<char>();
  mesh.file.assign(file.begin(), file.end());
  // Names already in mesh are dropped; its nodes and elements stay untouched.
  mesh.groupNames.clear();
  const std::uint64_t names = in.get<std::uint64_t>();
  for (std::uint64_t i = 0; i < names; ++i) {
    const int dim = in.get<std::int32_t>();
    const int tag = in.get<std::int32_t>();
    const std::vector<char> name = in.getVector<char>();
    mesh.groupNames[{dim, tag}] = std::string(name.begin(), name.end());
  }
}

// nodeMap needs an entry for every node index used in list.
void appendElements(const ElementList& list, const std::vector<std::int32_t>& nodeMap, ElementList& to) {
  // Element e spans offset[e] to offset[e + 1], so an empty target needs the leading 0 once; later
  // appends continue from the last end.
  if (to.offset.empty()) to.offset.push_back(0);
  to.code.insert(to.code.end(), list.code.begin(), list.code.end());
  to.group.insert(to.group.end(), list.group.begin(), list.group.end());
  to.tag.insert(to.tag.end(), list.tag.begin(), list.tag.end());
  for (std::size_t e = 0; e < list.size(); ++e) {
    const std::int32_t* nodes = list.nodesOf(e);
    for (int k = 0, n = list.nodeCount(e); k < n; ++k) to.nodes.push_back(nodeMap[static_cast<std::size_t>(nodes[k])]);
    // Offsets are rebuilt, not copied, since list counts from its own start: with 4 nodes already
    // in to, a 3-node element ends at 7.
    to.offset.push_back(static_cast<std::int64_t>(to.nodes.size()));
  }
}

}  // namespace thermal
