#pragma once
// Reading one share of an MSH 4.1 or 2.2 file (text or binary) among
// several processes: each reads the small sections (format, names,
// entities) and walks the block headers of $Nodes and $Elements (the run
// headers of binary 2.2 elements), then parses only its own range of the
// node records and of the element records. No process reads or holds the
// whole mesh.
//
// A text file needs its newline counts per block of LINE_BLOCK bytes to
// find its lines: each process counts its own blocks (newlinesInBlocks)
// and the counts of all of them are given to read(). Element node tags are
// resolved against the tag range that $Nodes declares (MSH 2.2, which
// declares none: the 32-bit tags); whether every tag is a node of the file
// is for the caller to check (it has the nodes of all shares), with the
// messages of missingNode, repeatedNode and nodeOutOfRange.
//
// MSH 2.2 writes an element of several physical groups once for each, in a
// row: a share also reads the element before its range, to tell a copy
// from a new cell.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Error.h"
#include "mesh/Mesh.h"

namespace thermal {

namespace msh {
struct FileContext;
}

// Bytes per block of the newline counts.
constexpr std::size_t LINE_BLOCK = std::size_t(1) << 16;

// The nodes and elements of one share.
struct MeshShare {
  std::vector<std::int64_t> nodeTag;  // the share's nodes, in file order
  std::vector<double> xyz;
  std::int64_t tagBase = 0;      // element node entries are tag - tagBase
  std::int64_t tagCount = 0;     // tags of [tagBase, tagBase + tagCount) may be nodes
  Mesh elements;                 // cells and pieces (no nodes), file, names, warnings
};

class MshShareReader {
public:
  // data and size are the mapped file, alive while this
  // reader is. Reads $MeshFormat (throws InputError when it is malformed).
  MshShareReader(const char* data, std::size_t size, std::string path);
  ~MshShareReader();
  MshShareReader(const MshShareReader&) = delete;
  MshShareReader& operator=(const MshShareReader&) = delete;

  // Whether the file is one read in shares (MSH 4.1 and 2.2), and whether
  // it declares the range of its node tags (MSH 4.1).
  bool readsInShares() const;
  bool declaresTagRange() const;
  bool binary() const;

  // The number of LINE_BLOCK blocks of a text file and the newlines of the
  // blocks [first, last).
  std::size_t lineBlocks() const;
  std::vector<std::size_t> newlinesInBlocks(std::size_t first, std::size_t last) const;

  // Reads share `share` of `shares`: the node records and the element
  // records of that equal part of each list. newlines: the counts of all
  // blocks (text files). Returns false when the node tags span more than
  // 32-bit indices hold (the file is then read whole): MSH 4.1 finds it in
  // the declared range, every share alike; MSH 2.2 in the share's nodes, and
  // the other shares may fail meanwhile on element nodes beyond the range.
  bool read(int share, int shares, const std::vector<std::size_t>& newlines);

  // The highest dimension among the share's elements in a physical group
  // (-1: none) and among all its elements.
  int groupedDimension() const;
  int topDimension() const;
  // Whether the share holds elements of its own.
  bool holdsElements() const;
  // The share's nodes, and its elements split into cells of domainDim (the
  // highest grouped dimension of the whole file, at least 0) and pieces.
  MeshShare take(int domainDim);

  // The failure of a file without elements (anyElement false) or without
  // a grouped one, topDim the highest element dimension of all shares.
  [[noreturn]] void failUngrouped(int topDim, bool anyElement) const;

  // The failure of an element of the share (by tag) that refers to node
  // nodeTag, which no share holds; of node i of the share whose tag an
  // earlier node has; of a node tag outside the declared range.
  InputError missingNode(std::int64_t elementTag, std::int64_t nodeTag) const;
  InputError repeatedNode(std::size_t i, std::int64_t tag) const;
  InputError nodeOutOfRange(std::size_t i, std::int64_t tag) const;

private:
  struct Parts;
  std::unique_ptr<Parts> p_;
};

}  // namespace thermal
