#include "output/MshResultWriter.h"

#include "output/TextFormat.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

#include "ElementKind.h"

namespace thermal {

namespace {

void checkElements(const ElementList& list, std::size_t nodeCount, const std::string& what) {
  const std::size_t n = list.size();
  const bool emptyList = n == 0 && list.offset.empty() && list.nodes.empty();
  const bool consistent = list.offset.size() == n + 1 && list.offset[0] == 0 &&
                          static_cast<std::size_t>(list.offset[n]) == list.nodes.size();
  if (!(emptyList || consistent) || list.group.size() != n)
    throw std::invalid_argument("MshResultWriter: inconsistent arrays of the " + what);
  for (const std::int32_t node : list.nodes)
    if (node < 0 || static_cast<std::size_t>(node) >= nodeCount)
      throw std::invalid_argument("MshResultWriter: one of the " + what + " refers to node index " +
                                  std::to_string(node) + " of " + std::to_string(nodeCount));
}

std::string physicalNames(const Mesh& mesh) {
  std::string text = "$PhysicalNames\n" + std::to_string(mesh.groupNames.size()) + "\n";
  for (const auto& [key, name] : mesh.groupNames)
    text += std::to_string(key.first) + " " + std::to_string(key.second) + " \"" + name + "\"\n";
  return text + "$EndPhysicalNames\n";
}

// "number type 2 physical elementary node-tags..." for each element of list,
// numbered from firstNumber.
std::vector<std::string> elementLines(const ElementList& list, const std::vector<std::int64_t>& tags,
                                      std::int64_t firstNumber) {
  return formatInBlocks(list.size(), [&](std::string& text, std::size_t e) {
    appendInteger(text, firstNumber + static_cast<std::int64_t>(e));
    text += ' ';
    appendInteger(text, list.code[e]);
    text += " 2 ";
    appendInteger(text, list.group[e]);
    text += ' ';
    appendInteger(text, list.group[e]);
    const std::int32_t* nodes = list.nodesOf(e);
    for (int i = 0, m = list.nodeCount(e); i < m; ++i) {
      text += ' ';
      appendInteger(text, tags[nodes[i]]);
    }
    text += '\n';
  });
}

void append(std::vector<std::string>& to, std::vector<std::string>&& blocks) {
  for (std::string& b : blocks) to.push_back(std::move(b));
}

// ---- MSH 4.1 -----------------------------------------------------------------

// One entity per (dimension, physical group) of the elements.
struct EntityKey {
  int dim, group;
  bool operator<(const EntityKey& o) const { return dim != o.dim ? dim < o.dim : group < o.group; }
};

// The elements of one block: one entity, one kind, in list order.
struct ElementBlock {
  EntityKey entity;
  int code;
  const ElementList* list;
  std::vector<std::size_t> elements;
};

std::vector<ElementBlock> elementBlocks(const Mesh& mesh) {
  std::map<std::tuple<int, int, int>, std::size_t> index;
  std::vector<ElementBlock> blocks;
  for (const ElementList* list : {&mesh.cells, &mesh.pieces})
    for (std::size_t e = 0; e < list->size(); ++e) {
      const ElementKind* kind = findElementKind(list->code[e]);
      const int dim = list == &mesh.cells ? mesh.dim : (kind ? kind->nDim : 0);
      const auto key = std::make_tuple(dim, list->group[e], static_cast<int>(list->code[e]));
      auto it = index.find(key);
      if (it == index.end() || blocks[it->second].list != list) {
        it = index.insert_or_assign(key, blocks.size()).first;
        blocks.push_back({{dim, list->group[e]}, list->code[e], list, {}});
      }
      blocks[it->second].elements.push_back(e);
    }
  return blocks;
}

std::string entities(const Mesh& mesh, const std::vector<ElementBlock>& blocks) {
  std::set<EntityKey> all;
  for (const ElementBlock& b : blocks) all.insert(b.entity);
  double lo[3], hi[3];
  for (int d = 0; d < 3; ++d) {
    lo[d] = mesh.nodeCount() ? mesh.xyz[d] : 0.0;
    hi[d] = lo[d];
  }
  for (std::size_t i = 0; i < mesh.nodeCount(); ++i)
    for (int d = 0; d < 3; ++d) {
      lo[d] = std::min(lo[d], mesh.xyz[3 * i + d]);
      hi[d] = std::max(hi[d], mesh.xyz[3 * i + d]);
    }
  int count[4] = {0, 0, 0, 0};
  for (const EntityKey& k : all) ++count[k.dim];
  std::string text = "$Entities\n" + std::to_string(count[0]) + " " + std::to_string(count[1]) + " " +
                     std::to_string(count[2]) + " " + std::to_string(count[3]) + "\n";
  for (const EntityKey& k : all) {
    appendInteger(text, k.group);
    for (int d = 0; d < (k.dim == 0 ? 3 : 6); ++d) {
      text += ' ';
      appendNumber(text, d < 3 ? lo[d] : hi[d - 3]);
    }
    text += " 1 ";
    appendInteger(text, k.group);
    text += k.dim == 0 ? "\n" : " 0\n";  // no bounding entities
  }
  return text + "$EndEntities\n";
}

std::vector<std::string> nodes41(const Mesh& mesh, const std::vector<std::int64_t>& tags, EntityKey home) {
  const std::size_t n = mesh.nodeCount();
  std::int64_t lo = n ? tags[0] : 0, hi = lo;
  for (const std::int64_t t : tags) {
    lo = std::min(lo, t);
    hi = std::max(hi, t);
  }
  std::vector<std::string> text{"$Nodes\n" + std::string(n ? "1 " : "0 ") + std::to_string(n) + " " +
                                std::to_string(lo) + " " + std::to_string(hi) + "\n"};
  if (n) text.back() += std::to_string(home.dim) + " " + std::to_string(home.group) + " 0 " + std::to_string(n) + "\n";
  append(text, formatInBlocks(n, [&](std::string& line, std::size_t i) {
           appendInteger(line, tags[i]);
           line += '\n';
         }));
  append(text, formatInBlocks(n, [&](std::string& line, std::size_t i) {
           for (int d = 0; d < 3; ++d) {
             if (d) line += ' ';
             appendNumber(line, mesh.xyz[3 * i + d]);
           }
           line += '\n';
         }));
  text.push_back("$EndNodes\n");
  return text;
}

std::vector<std::string> elements41(const std::vector<ElementBlock>& blocks, const std::vector<std::int64_t>& tags) {
  std::size_t total = 0;
  for (const ElementBlock& b : blocks) total += b.elements.size();
  std::vector<std::string> text{"$Elements\n" + std::to_string(blocks.size()) + " " + std::to_string(total) + " " +
                                (total ? "1 " : "0 ") + std::to_string(total) + "\n"};
  std::int64_t number = 1;
  for (const ElementBlock& b : blocks) {
    text.push_back(std::to_string(b.entity.dim) + " " + std::to_string(b.entity.group) + " " + std::to_string(b.code) +
                   " " + std::to_string(b.elements.size()) + "\n");
    const std::int64_t first = number;
    append(text, formatInBlocks(b.elements.size(), [&](std::string& line, std::size_t k) {
             appendInteger(line, first + static_cast<std::int64_t>(k));
             const std::int32_t* nodes = b.list->nodesOf(b.elements[k]);
             for (int i = 0, m = b.list->nodeCount(b.elements[k]); i < m; ++i) {
               line += ' ';
               appendInteger(line, tags[nodes[i]]);
             }
             line += '\n';
           }));
    number += static_cast<std::int64_t>(b.elements.size());
  }
  text.push_back("$EndElements\n");
  return text;
}

}  // namespace

MshResultWriter::MshResultWriter(const std::string& base, const Mesh& mesh, MshVersion version)
    : file_(base + ".msh"), nodeTag_(mesh.nodeTag) {
  const std::size_t nNodes = mesh.nodeCount();
  if (mesh.xyz.size() != 3 * nNodes)
    throw std::invalid_argument("MshResultWriter: " + mesh.file + " has " +
                                std::to_string(mesh.xyz.size()) + " coordinates for " +
                                std::to_string(nNodes) + " nodes");
  checkElements(mesh.cells, nNodes, "cells");
  checkElements(mesh.pieces, nNodes, "pieces");
  if (version == MshVersion::V41) {
    const std::vector<ElementBlock> blocks = elementBlocks(mesh);
    const EntityKey home = blocks.empty() ? EntityKey{mesh.dim, 1} : blocks.front().entity;
    std::vector<std::string> text{"$MeshFormat\n4.1 0 8\n$EndMeshFormat\n" + physicalNames(mesh) +
                                  entities(mesh, blocks)};
    append(text, nodes41(mesh, nodeTag_, home));
    append(text, elements41(blocks, nodeTag_));
    file_.write(text);
    return;
  }

  std::vector<std::string> text{"$MeshFormat\n2.2 0 8\n$EndMeshFormat\n" + physicalNames(mesh) +
                                "$Nodes\n" + std::to_string(nNodes) + "\n"};
  append(text, formatInBlocks(nNodes, [&](std::string& line, std::size_t i) {
           appendInteger(line, nodeTag_[i]);
           for (int d = 0; d < 3; ++d) {
             line += ' ';
             appendNumber(line, mesh.xyz[3 * i + d]);
           }
           line += '\n';
         }));
  const std::size_t nCells = mesh.cells.size();
  text.push_back("$EndNodes\n$Elements\n" + std::to_string(nCells + mesh.pieces.size()) + "\n");
  append(text, elementLines(mesh.cells, nodeTag_, 1));
  append(text, elementLines(mesh.pieces, nodeTag_, 1 + static_cast<std::int64_t>(nCells)));
  text.push_back("$EndElements\n");
  file_.write(text);
}

MshResultWriter::~MshResultWriter() {
  try {
    file_.publish();
  } catch (const std::exception&) {
    // the run is ending by the exception it reports; the file stays under
    // its temporary name
  }
}

void MshResultWriter::addStep(double time, const std::vector<double>& temperature) {
  if (temperature.size() != nodeTag_.size())
    throw std::invalid_argument("MshResultWriter: " + std::to_string(temperature.size()) +
                                " temperatures for " + std::to_string(nodeTag_.size()) + " nodes");
  std::string head = "$NodeData\n1\n\"temperature\"\n1\n";
  appendNumber(head, time);
  head += "\n3\n" + std::to_string(steps_) + "\n1\n" + std::to_string(nodeTag_.size()) + "\n";

  std::vector<std::string> text{std::move(head)};
  append(text, formatInBlocks(nodeTag_.size(), [&](std::string& line, std::size_t i) {
           appendInteger(line, nodeTag_[i]);
           line += ' ';
           appendNumber(line, temperature[i]);
           line += '\n';
         }));
  text.push_back("$EndNodeData\n");
  file_.write(text);
  ++steps_;
}

}  // namespace thermal
