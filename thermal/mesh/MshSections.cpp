#include "mesh/MshSections.h"

#include <string>

namespace thermal::msh {

namespace {

// gmsh's names of the kinds met most often beyond the table: higher orders.
struct UnsupportedKind {
  int code;
  const char* label;
};
const UnsupportedKind UNSUPPORTED_KINDS[] = {
    {20, "third-order 9-node triangle"},      {21, "third-order 10-node triangle"},
    {22, "fourth-order 12-node triangle"},    {23, "fourth-order 15-node triangle"},
    {26, "third-order 4-node line"},          {27, "fourth-order 5-node line"},
    {29, "third-order 20-node tetrahedron"},  {30, "fourth-order 35-node tetrahedron"},
    {36, "third-order 16-node quadrangle"},   {37, "fourth-order 25-node quadrangle"},
    {39, "third-order 12-node quadrangle"},   {92, "third-order 64-node hexahedron"},
    {93, "fourth-order 125-node hexahedron"}, {99, "third-order 32-node hexahedron"},
    {118, "third-order 30-node pyramid"},
};

std::string unsupportedLabel(std::int64_t type) {
  for (const UnsupportedKind& k : UNSUPPORTED_KINDS)
    if (k.code == type) return std::string(" (") + k.label + ")";
  return "";
}

}  // namespace

void failUnsupportedType(std::size_t offset, std::int64_t elementTag, std::int64_t type) {
  std::string codes;
  for (int k = 0; k < N_ELEMENT_KINDS; ++k) codes += (k ? ", " : "") + std::to_string(ELEMENT_KINDS[k].code);
  failAt(offset, "element " + std::to_string(elementTag) + " has type " + std::to_string(type) +
                     unsupportedLabel(type) + ", which is not one of the supported types " + codes +
                     " (points, lines, triangles, quadrangles, tetrahedra, hexahedra, prisms and pyramids of "
                     "order 1 and 2); mesh with Mesh.ElementOrder = 1 or 2");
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

const ElementKind& checkedBlockKind(std::size_t at, int dim, std::int64_t entityTag, std::int64_t type,
                                    std::int64_t firstTag) {
  const ElementKind* kind = supportedKind(type);
  if (!kind) failUnsupportedType(at, firstTag, type);
  if (kind->nDim != dim)
    failAt(at, "element type " + std::to_string(type) + " (" + kind->label + ") in a block of " +
                   entityName(dim, entityTag));
  return *kind;
}

std::string entityName(int dim, std::int64_t tag) {
  static const char* const word[4] = {"point", "curve", "surface", "volume"};
  return std::string(word[dim]) + " " + std::to_string(tag);
}

std::vector<std::int32_t> readTextEntityRest(Scanner& s, int dim) {
  for (int k = 0; k < (dim == 0 ? 3 : 6); ++k) s.real(dim == 0 ? "point coordinate" : "bounding box coordinate");
  const std::int64_t np = s.integerIn("number of physical tags", 0, MAX_TAG);
  std::vector<std::int32_t> groups;
  for (std::int64_t k = 0; k < np; ++k)
    groups.push_back(static_cast<std::int32_t>(s.integerIn("physical tag", -0x7fffffff, 0x7fffffff)));
  if (dim > 0) {
    const std::int64_t nb = s.integerIn("number of bounding entities", 0, MAX_TAG);
    for (std::int64_t k = 0; k < nb; ++k) s.integer("bounding entity tag");
  }
  s.endLine("the entity");
  return groups;
}

std::vector<std::int32_t> readBinaryEntityRest(Scanner& s, const FileContext& file, int dim) {
  const std::size_t box = 8 * (dim == 0 ? 3 : 6);
  s.need(box, "an entity");
  s.advance(box);
  const std::uint64_t np = s.value<std::uint64_t>(file.swap, "an entity");
  checkCountFits(s.offset() - 8, "number of physical tags", np, 4, s.remaining());
  std::vector<std::int32_t> groups(np);
  for (std::int32_t& g : groups) g = s.value<std::int32_t>(file.swap, "a physical tag");
  if (dim > 0) {
    const std::uint64_t nb = s.value<std::uint64_t>(file.swap, "an entity");
    checkCountFits(s.offset() - 8, "number of bounding entities", nb, 4, s.remaining());
    s.advance(4 * nb);
  }
  return groups;
}

namespace {

// The words of a block section in its messages.
struct BlockWords {
  const char* blocks;   // "number of node blocks"
  const char* count;    // "node count"
  const char* minTag;
  const char* maxTag;
  const char* counts;   // "the node counts"
  const char* marker;   // closing marker
  const char* unclosed;
};

const BlockWords& wordsOf(BlockSection section) {
  static const BlockWords nodes{"number of node blocks", "node count",      "smallest node tag",
                                "largest node tag",      "the node counts", "$EndNodes",
                                "$Nodes is not closed by $EndNodes (is the file truncated?)"};
  static const BlockWords elements{"number of element blocks", "element count",      "smallest element tag",
                                   "largest element tag",      "the element counts", "$EndElements",
                                   "$Elements is not closed by $EndElements (is the file truncated?)"};
  return section == BlockSection::Nodes ? nodes : elements;
}

}  // namespace

TextBlocks readTextBlocks(Scanner& s, const FileContext& file, std::size_t sectionAt, BlockSection section,
                          std::int64_t maxCount) {
  const BlockWords& w = wordsOf(section);
  s.skipBlanks();
  const std::size_t headerAt = s.offset();
  const std::int64_t blocks = s.integerIn(w.blocks, 0, MAX_TAG);
  const std::int64_t count = s.integerIn(w.count, 0, maxCount);
  s.integer(w.minTag);
  s.integer(w.maxTag);
  s.endLine(w.counts);
  const char* begin = s.pos();
  const char* end = findMarkerLine(begin, s.end(), w.marker);
  if (!end) failAt(sectionAt, w.unclosed);
  return {headerAt, blocks, count, begin, end, LineIndex(begin, end, file.chunkBytes)};
}

BinaryBlocks readBinaryBlocks(Scanner& s, const FileContext& file, BlockSection section) {
  const char* what = wordsOf(section).counts;
  BinaryBlocks b{s.offset(), 0, 0};
  b.blocks = s.value<std::uint64_t>(file.swap, what);
  b.count = s.value<std::uint64_t>(file.swap, what);
  s.value<std::uint64_t>(file.swap, what);
  s.value<std::uint64_t>(file.swap, what);
  return b;
}

BinaryBlockHeader readBinaryBlockHeader(Scanner& s, const FileContext& file, BlockSection section) {
  BinaryBlockHeader h{s.offset(), 0, 0, 0, 0};
  s.need(20, section == BlockSection::Nodes ? "a node block header" : "an element block header");
  h.dim = s.value<std::int32_t>(file.swap, "");
  h.entityTag = s.value<std::int32_t>(file.swap, "");
  h.third = s.value<std::int32_t>(file.swap, "");
  h.count = s.value<std::uint64_t>(file.swap, "");
  if (h.dim < 0 || h.dim > 3) failAt(h.at, "entity dimension must be between 0 and 3, not " + std::to_string(h.dim));
  if (section == BlockSection::Nodes && h.third != 0 && h.third != 1)
    failAt(h.at + 8, "parametric flag must be 0 or 1, not " + std::to_string(h.third));
  return h;
}

TextElementBlockHeader readTextElementBlockHeader(Scanner& h) {
  TextElementBlockHeader b{h.offset(), 0, 0, 0, 0};
  b.dim = static_cast<int>(h.integerIn("entity dimension", 0, 3));
  b.entityTag = h.integerIn("entity tag", -0x7fffffff, 0x7fffffff);
  b.type = h.integer("element type");
  b.count = h.integerIn("number of elements in the block", 0, MAX_TAG);
  return b;
}

void checkCountFits(std::size_t offset, const char* what, std::uint64_t count, std::uint64_t minBytes,
                    std::size_t bytesLeft) {
  if (count > bytesLeft / minBytes)
    failAt(offset, std::string(what) + " " + std::to_string(count) + " does not fit in the " +
                       std::to_string(bytesLeft) + " bytes left in the file");
}

}  // namespace thermal::msh
