#include "output/MshResultWriter.h"

#include "output/TextFormat.h"

#include <stdexcept>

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

}  // namespace

MshResultWriter::MshResultWriter(const std::string& base, const Mesh& mesh)
    : file_(base + ".msh"), nodeTag_(mesh.nodeTag) {
  const std::size_t nNodes = mesh.nodeCount();
  if (mesh.xyz.size() != 3 * nNodes)
    throw std::invalid_argument("MshResultWriter: " + mesh.file + " has " +
                                std::to_string(mesh.xyz.size()) + " coordinates for " +
                                std::to_string(nNodes) + " nodes");
  checkElements(mesh.cells, nNodes, "cells");
  checkElements(mesh.pieces, nNodes, "pieces");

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
