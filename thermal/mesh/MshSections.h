#pragma once
// The section readers of MSH 2.2 and 4.1 and the pieces they share. Each
// reader starts on the line after the section's opening marker and leaves
// the scanner after its closing marker.

#include <cstdint>
#include <map>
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

// --- shared by the element readers ------------------------------------------

// The element kind of a Gmsh type code, or null when unsupported.
inline const ElementKind* supportedKind(std::int64_t type) {
  return type >= 0 && type < 256 ? findElementKind(static_cast<int>(type)) : nullptr;
}

[[noreturn]] void failUnsupportedType(std::size_t offset, std::int64_t elementTag, std::int64_t type);
[[noreturn]] void failMissingNode(std::size_t offset, std::int64_t elementTag, std::int64_t nodeTag);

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
