/*
 * Copies chosen cells, pieces and contact faces of a mesh into a new mesh with its own compact
 * node numbering. The caller's nodeMark array carries the work: first it flags nodes already seen,
 * then it holds each used node's new index, which the element copy reads. Only entries of used
 * nodes are written and later restored to -1, so one array can serve many extractions without a
 * full refill.
 */
#include "mesh/SubMesh.h"

#include <algorithm>

namespace thermal {
namespace {

// Marks the nodes of the listed elements in nodeMark (as 0) and collects
// them once each into used.
void collectNodes(const ElementList& list, const std::vector<std::int64_t>& which,
                  std::vector<std::int32_t>& nodeMark, std::vector<std::int32_t>& used) {
  for (const std::int64_t e : which) {
    const std::int32_t* nodes = list.nodesOf(static_cast<std::size_t>(e));
    for (int k = 0, n = list.nodeCount(static_cast<std::size_t>(e)); k < n; ++k) {
      std::int32_t& mark = nodeMark[static_cast<std::size_t>(nodes[k])];
      // A negative mark means not yet seen, so a node shared by several elements or lists enters
      // used once. The 0 is only a flag until the real index replaces it.
      if (mark < 0) {
        mark = 0;
        used.push_back(nodes[k]);
      }
    }
  }
}

// The listed elements of list with node indices mapped through nodeMark.
ElementList selectElements(const ElementList& list, const std::vector<std::int64_t>& which,
                           const std::vector<std::int32_t>& nodeMark) {
  ElementList out;
  out.code.reserve(which.size());
  out.group.reserve(which.size());
  out.tag.reserve(which.size());
  out.offset.reserve(which.size() + 1);
  // Offsets hold one entry more than there are elements: a 4-node element followed by a 3-node one
  // gives 0, 4, 7.
  out.offset.push_back(0);
  for (const std::int64_t e : which) {
    const std::size_t u = static_cast<std::size_t>(e);
    out.code.push_back(list.code[u]);
    out.group.push_back(list.group[u]);
    out.tag.push_back(list.tag[u]);
    const std::int32_t* nodes = list.nodesOf(u);
    for (int k = 0, n = list.nodeCount(u); k < n; ++k) out.nodes.push_back(nodeMark[static_cast<std::size_t>(nodes[k])]);
    out.offset.push_back(static_cast<std::int64_t>(out.nodes.size()));
  }
  return out;
}

}  // namespace

Mesh extractElements(const Mesh& mesh, const std::vector<std::int64_t>& cells,
                     const std::vector<std::int64_t>& pieces, std::vector<std::int32_t>& nodeMark) {
  return extractElements(mesh, cells, pieces, {}, nodeMark);
}

Mesh extractElements(const Mesh& mesh, const std::vector<std::int64_t>& cells, const std::vector<std::int64_t>& pieces,
                     const std::vector<std::int64_t>& contacts, std::vector<std::int32_t>& nodeMark) {
  // 1. The nodes used, in ascending index order, numbered 0, 1, ...
  std::vector<std::int32_t> used;
  collectNodes(mesh.cells, cells, nodeMark, used);
  collectNodes(mesh.pieces, pieces, nodeMark, used);
  collectNodes(mesh.contacts, contacts, nodeMark, used);
  // Sorting makes the numbering independent of the order of the listed elements: used nodes 7, 2,
  // 5 become 2, 5, 7, so nodeMark[7] is 2.
  std::sort(used.begin(), used.end());
  for (std::size_t i = 0; i < used.size(); ++i) nodeMark[static_cast<std::size_t>(used[i])] = static_cast<std::int32_t>(i);

  // 2. Their coordinates and tags, the elements renumbered.
  Mesh part;
  part.file = mesh.file;
  part.dim = mesh.dim;
  part.xyz.resize(3 * used.size());
  part.nodeTag.resize(used.size());
  for (std::size_t i = 0; i < used.size(); ++i) {
    const std::size_t from = static_cast<std::size_t>(used[i]);
    std::copy_n(mesh.point(from), 3, &part.xyz[3 * i]);
    part.nodeTag[i] = mesh.nodeTag[from];
  }
  part.cells = selectElements(mesh.cells, cells, nodeMark);
  part.pieces = selectElements(mesh.pieces, pieces, nodeMark);
  // With no contacts listed, part.contacts stays default-constructed, without even the leading 0
  // offset.
  if (!contacts.empty()) part.contacts = selectElements(mesh.contacts, contacts, nodeMark);

  // 3. The scratch marks back to -1.
  for (const std::int32_t n : used) nodeMark[static_cast<std::size_t>(n)] = -1;
  return part;
}

}  // namespace thermal
