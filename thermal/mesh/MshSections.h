#pragma once
// The section readers of MSH 2.2 and 4.1 and the pieces they share. Each
// reader starts on the line after the section's opening marker and leaves
// the scanner after its closing marker.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Shape.h"
#include "mesh/MshRecords.h"
#include "mesh/MshScan.h"

namespace thermal::msh {

// Node indices are 32-bit.
constexpr std::int64_t MAX_NODES = 0x7fffffff;
constexpr std::int64_t MAX_TAG = 0x7fffffffffffffff;

// How the file stores its data, and the parse settings.
struct FileContext {
  const char* base = nullptr;  // first byte of the file
  std::size_t size = 0;
  int version = 0;     // 2 (MSH 2.2) or 4 (MSH 4.1)
  bool binary = false;
  bool swap = false;   // binary data in the other byte order
  std::size_t binaryFrom = NO_OFFSET;  // failures from here on are placed by byte offset
  std::size_t chunkBytes = 1 << 18;  // bytes per parallel parse task

  // Binary records per parallel task.
  std::size_t recordsPerTask(std::size_t recordBytes) const {
    return std::max<std::size_t>(1, chunkBytes / std::max<std::size_t>(recordBytes, 1));
  }
};

// The elementary entities of an MSH 4 file and their physical tags.
struct Entities {
  std::map<std::pair<int, int>, std::int32_t> index;  // (dim, tag) -> index into groups
  std::vector<std::vector<std::int32_t>> groups;
};

// sectionAt: offset of the opening marker line, for messages on the whole
// section.
void readNodes2(Scanner& s, const FileContext& file, std::size_t sectionAt, FileNodes& nodes);
void readElements2(Scanner& s, const FileContext& file, std::size_t sectionAt, const NodeIndex& index,
                   FileElements& elements);
void readEntities4(Scanner& s, const FileContext& file, Entities& entities);
void readNodes4(Scanner& s, const FileContext& file, std::size_t sectionAt, FileNodes& nodes);
void readElements4(Scanner& s, const FileContext& file, std::size_t sectionAt, const NodeIndex& index,
                   const Entities& entities, FileElements& elements);
// $Periodic of either version after $Nodes of mesh: the pairs appended to
// out, each checked against its link's transform (path names the file in
// the messages kept in out).
void readPeriodic(Scanner& s, const FileContext& file, std::size_t sectionAt, const std::string& path,
                  const NodeIndex& index, const Mesh& mesh, PeriodicNodes& out);

// --- MSH 2.2 records, shared by the readers of whole files and of shares -----

enum class BlockSection { Nodes, Elements };

// Bytes of a binary node record (int tag, 3 doubles).
constexpr std::size_t NODE2_BYTES = 4 + 3 * 8;

// The n record lines of a text section opened at sectionAt, from the
// scanner on: the closing marker's line and an index of the lines before
// it. Fails when the marker is missing or the lines are not n.
struct TextRecords2 {
  const char* end;
  LineIndex lines;
};
TextRecords2 textRecords2(const Scanner& s, const FileContext& file, std::size_t sectionAt, BlockSection section,
                          std::int64_t n);

// The node lines of piece into nodes from node piece.first on; the count
// binary records at records into nodes from node first on.
void parseNodeLines2(const LinePiece& piece, const FileContext& file, FileNodes& nodes);
void parseNodeRecords2(const char* records, std::size_t count, std::size_t first, const FileContext& file,
                       FileNodes& nodes);

// The element lines of pieces (element piece.first on) into el, which is
// sized for them (offsets and nodes are filled here).
void parseElementLines2(const std::vector<LinePiece>& pieces, const FileContext& file, const NodeIndex& index,
                        FileElements& el);

// The header of a run of binary elements at the scanner, checked (left:
// elements the declared count leaves, of declared); the scanner then stands
// on the run's first record.
struct BinaryRun2 {
  const ElementKind* kind;
  std::int32_t type;
  std::size_t count;
  std::size_t ntags;
  std::size_t stride;  // bytes per record
};
BinaryRun2 readBinaryRun2(Scanner& s, const FileContext& file, std::size_t left, std::size_t declared);

// The record at p of run into element e of el, its node indices to out.
void parseElementRecord2(const char* p, const BinaryRun2& run, const FileContext& file, const NodeIndex& index,
                         FileElements& el, std::size_t e, std::int32_t* out);

// --- shared by the MSH 4.1 readers (whole files and gmsh's partitioned ones) --

// "point 3", "surface 1": an entity in messages.
std::string entityName(int dim, std::int64_t tag);

// The rest of an entity record after its tag (and, in $PartitionedEntities,
// its parent and partitions): position or bounding box, physical tags and,
// for curves and up, bounding entities; returns the physical tags. The text
// form also reads the line end.
std::vector<std::int32_t> readTextEntityRest(Scanner& s, int dim);
std::vector<std::int32_t> readBinaryEntityRest(Scanner& s, const FileContext& file, int dim);

// The counts line of a text $Nodes or $Elements section ("numBlocks count
// minTag maxTag") and the lines up to its closing marker.
struct TextBlocks {
  std::size_t headerAt;  // offset of the counts line
  std::int64_t blocks;
  std::int64_t count;    // at most the maxCount given
  const char* begin;     // the first block header
  const char* end;       // the closing marker's line
  LineIndex lines;       // over [begin, end)
};
TextBlocks readTextBlocks(Scanner& s, const FileContext& file, std::size_t sectionAt, BlockSection section,
                          std::int64_t maxCount);

// The four counts of a binary $Nodes or $Elements section.
struct BinaryBlocks {
  std::size_t headerAt;
  std::uint64_t blocks;
  std::uint64_t count;
};
BinaryBlocks readBinaryBlocks(Scanner& s, const FileContext& file, BlockSection section);

// The 20-byte header of one binary node or element block: the entity's
// dimension (checked 0 to 3) and tag, the third field (a node block's
// parametric flag, checked 0 or 1; an element block's type), the count of
// records and where the header starts.
struct BinaryBlockHeader {
  std::size_t at;
  std::int32_t dim;
  std::int32_t entityTag;
  std::int32_t third;
  std::uint64_t count;
};
BinaryBlockHeader readBinaryBlockHeader(Scanner& s, const FileContext& file, BlockSection section);

// The four numbers of a text element block header ("entityDim entityTag
// elementType numElementsInBlock"), each checked, read from h; the caller
// ends the line.
struct TextElementBlockHeader {
  std::size_t at;
  int dim;
  std::int64_t entityTag;
  std::int64_t type;
  std::int64_t count;
};
TextElementBlockHeader readTextElementBlockHeader(Scanner& h);

// A text node block found at q: its header line ("entityDim entityTag
// parametric numNodesInBlock", the count at most left of the declared
// nodes), its tag lines and its coordinate rows, located through lines.
// A block whose lines run past the indexed range fails naming past ("the
// file's end").
struct TextNodeBlock {
  int values;         // numbers per coordinate row
  std::size_t count;
  const char* tags;   // the first tag line
  const char* rows;   // the first coordinate row
  const char* end;    // the line after the block
};
TextNodeBlock readTextNodeBlock(const FileContext& file, const char* q, const char* end, const LineIndex& lines,
                                std::size_t left, std::size_t declared, const char* past);

// --- MSH 4.1 node and element records, decoded in parallel tasks -------------

// A run of text lines of one node block: tags (values == 0) or coordinate
// rows of values numbers each.
struct NodeLines {
  LinePiece piece;
  std::size_t first;  // node index of the first line
  int values;
};

void parseNodeLines(const NodeLines& task, const FileContext& file, FileNodes& nodes);

// A range of nodes of one binary block.
struct NodeRecords {
  const char* tags;  // 8-byte tags of the block
  const char* rows;  // rows of values doubles
  std::size_t blockFirst, begin, end;  // node indices: block start, range
  int values;
};

void parseNodeRecords(const NodeRecords& r, const FileContext& file, FileNodes& nodes);

// One block of elements of one type and entity.
struct ElementBlock {
  const ElementKind* kind;
  std::int32_t entity;     // index into the entities
  std::size_t first;       // index of its first element
  std::int64_t nodeAt;     // offset of its first node reference
  const char* data;        // binary: its first element
};

// The element lines of piece (piece.first: index of its first element in
// the block) and the binary records [begin, end) of block, into elements
// already sized for them.
void parseElementLines(const ElementBlock& block, const LinePiece& piece, const FileContext& file,
                       const NodeIndex& index, FileElements& el);
void parseElementRecords(const ElementBlock& block, std::size_t begin, std::size_t end, const FileContext& file,
                         const NodeIndex& index, FileElements& el);

// --- shared by the element readers ------------------------------------------

// The element kind of a Gmsh type code, or null when unsupported.
inline const ElementKind* supportedKind(std::int64_t type) {
  return type >= 0 && type < 256 ? findElementKind(static_cast<int>(type)) : nullptr;
}

[[noreturn]] void failUnsupportedType(std::size_t offset, std::int64_t elementTag, std::int64_t type);
[[noreturn]] void failMissingNode(std::size_t offset, std::int64_t elementTag, std::int64_t nodeTag);

// The kind of an MSH 4.1 element block header at offset at, checked
// against the block's entity dimension; firstTag (the block's first element)
// names an unsupported type.
const ElementKind& checkedBlockKind(std::size_t at, int dim, std::int64_t entityTag, std::int64_t type,
                                    std::int64_t firstTag);

// Reads the kind.meshNpe node tags of element tag from the rest of the
// text line into out as node indices, and moves to the next line.
void readElementNodes(Scanner& s, const NodeIndex& index, const ElementKind& kind, std::int64_t tag,
                      std::int32_t* out);

// A binary node reference at offset, resolved to its index.
inline std::int32_t resolveNode(const NodeIndex& index, std::int64_t nodeTag, std::int64_t elementTag,
                                std::size_t offset) {
  const std::int32_t i = index.find(nodeTag);
  if (i < 0) failMissingNode(offset, elementTag, nodeTag);
  return i;
}

// Fails at offset when a count of records of at least minBytes each cannot
// fit in the bytes left, before anything is allocated for them.
void checkCountFits(std::size_t offset, const char* what, std::uint64_t count, std::uint64_t minBytes,
                    std::size_t bytesLeft);

}  // namespace thermal::msh
