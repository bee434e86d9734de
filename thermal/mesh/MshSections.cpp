#include "mesh/MshSections.h"

#include <string>

namespace thermal::msh {

void failUnsupportedType(std::size_t offset, std::int64_t elementTag, std::int64_t type) {
  std::string codes;
  for (int k = 0; k < N_ELEMENT_KINDS; ++k) codes += (k ? ", " : "") + std::to_string(ELEMENT_KINDS[k].code);
  failAt(offset, "element " + std::to_string(elementTag) + " has type " + std::to_string(type) +
                     ", which is not one of the supported types " + codes +
                     " (points, lines, triangles, quadrangles and tetrahedra of order 1 and 2)");
}

void failMissingNode(std::size_t offset, std::int64_t elementTag, std::int64_t nodeTag) {
  failAt(offset, "element " + std::to_string(elementTag) + " refers to node " + std::to_string(nodeTag) +
                     ", which is not in $Nodes");
}

void readElementNodes(Scanner& s, const NodeIndex& index, const ElementKind& kind, std::int64_t tag,
                      std::int32_t* out) {
  for (int j = 0; j < kind.meshNpe; ++j) {
    if (s.atLineEnd())
      s.fail("element " + std::to_string(tag) + " lists " + std::to_string(j) + " of the " +
             std::to_string(kind.meshNpe) + " nodes of a " + kind.label);
    const std::size_t at = s.offset();
    const std::int64_t nodeTag = s.integer("node tag");
    const std::int32_t i = index.find(nodeTag);
    if (i < 0) failMissingNode(at, tag, nodeTag);
    out[j] = i;
  }
  if (!s.atLineEnd())
    s.fail("element " + std::to_string(tag) + " lists more than the " + std::to_string(kind.meshNpe) +
           " nodes of a " + kind.label);
  s.endLine("the element nodes");
}

void checkCountFits(std::size_t offset, const char* what, std::uint64_t count, std::uint64_t minBytes,
                    std::size_t bytesLeft) {
  if (count > bytesLeft / minBytes)
    failAt(offset, std::string(what) + " " + std::to_string(count) + " does not fit in the " +
                       std::to_string(bytesLeft) + " bytes left in the file");
}

}  // namespace thermal::msh
