/*
 * Reads one share of an MSH file held in memory, so that several readers with different share
 * numbers cover the mesh between them. Each walks all block or run headers but parses just the
 * nodes and elements in its own range. The constructor reads the format; for text, newline counts
 * from newlinesInBlocks go to read, which fills the tables in Parts. The dimension queries and
 * holdsElements look at those tables and must come before take, which hands out the result and
 * empties them. Element nodes stay relative to the smallest tag, and the last methods turn
 * problems found later into located errors.
 */
#include "mesh/MshByteRange.h"

#include <algorithm>
#include <cstring>

#include "Shape.h"
#include "mesh/MshFrame.h"
#include "mesh/MshRecords.h"
#include "mesh/MshSections.h"

namespace thermal {

using namespace msh;

namespace {

// The part [lo, hi) of n records that share `share` of `shares` reads.
struct Range {
  // Half open; lo == hi is an empty share.
  std::size_t lo, hi;
};
// Both bounds come from the same formula, so one share ends exactly where the next begins. Ten
// records in 3 shares give the bounds 0, 3, 6 and 10. With 2 records in 4 shares the bounds are 0,
// 0, 1, 1 and 2, so shares 0 and 2 are empty. The product is formed in 128 bits because n * k
// could overflow 64. shares must be above 0.
Range shareOf(std::size_t n, int share, int shares) {
  const auto at = [&](int k) {
    return static_cast<std::size_t>(static_cast<unsigned __int128>(n) * static_cast<unsigned>(k) /
                                    static_cast<unsigned>(shares));
  };
  return {at(share), at(share + 1)};
}

// A run of consecutive elements of the share from one block: element
// `first` starts at `at`; the next ones follow line by line (stride 0) or
// every stride bytes, their node tags (of width bytes) from byte refs of
// each record on.
struct ElementRun {
  std::size_t first;
  const char* at;
  std::size_t stride = 0;
  std::size_t refs = 0;
  std::size_t width = 0;
};

// The file was found to hold node tags too wide for the share reader.
struct TooWide {};

// Removes element 0 from all parallel arrays; the list must not be empty. The offsets lose their
// first entry and are moved down by the removed node count, so 0, 4, 10 becomes 0, 6.
void dropFirst(ElementList& list) {
  const std::int64_t nodes = list.offset[1];
  list.code.erase(list.code.begin());
  list.tag.erase(list.tag.begin());
  list.group.erase(list.group.begin());
  list.nodes.erase(list.nodes.begin(), list.nodes.begin() + nodes);
  list.offset.erase(list.offset.begin());
  for (std::int64_t& o : list.offset) o -= nodes;
}

// Takes out the cell or piece that the leading element of an MSH 2.2
// share gave (it is the share before's).
void dropLeading(const FileElements& f, Mesh& mesh, int domainDim) {
  // An element without a physical group gave no entry, so the first one in the lists is the
  // share's own.
  if (f.physical[0] == 0) return;
  const int dim = findElementKind(f.code[0])->nDim;
  // Cells have the domain's dimension and pieces a lower one; an element of higher dimension is in
  // neither list. dropFirst relies on the leading element's entry standing first.
  if (dim == domainDim)
    dropFirst(mesh.cells);
  else if (dim < domainDim)
    dropFirst(mesh.pieces);
}

// The result is a position in entities.groups. The entities must have been read by now, so a block
// whose entity is listed after it in the file fails here.
std::int32_t blockEntity(const Entities& entities, int dim, std::int64_t tag, std::size_t at) {
  const auto it = entities.index.find({dim, static_cast<int>(tag)});
  if (it == entities.index.end())
    failAt(at, "element block refers to " + entityName(dim, tag) + ", which $Entities does not list");
  return it->second;
}

}  // namespace

struct MshShareReader::Parts {
  Parts(const char* data, std::size_t size, std::string file) : s(data, data, data + size), path(std::move(file)) {
    context.base = data;
    context.size = size;
    // Searches backwards for the last newline. An empty file is handled apart and gets an indexEnd
    // of 0.
    const void* last = size ? memrchr(data, '\n', size) : nullptr;
    // One past the last newline, so the line index covers whole lines and leaves out a last line
    // without a newline. For "ab\ncd" it is 3.
    indexEnd = last ? static_cast<std::size_t>(static_cast<const char*>(last) - data) + 1 : 0;
  }

  // Adds the path and the place in the file to an internal failure, giving the error type that
  // callers of the reader see.
  InputError failure(const ParseFailure& f) const { return located(f, context, path); }

  void readSections(int share, int shares);
  void readNodes(int share, int shares);
  void readElements(std::size_t sectionAt, int share, int shares);
  void checkTagRange(std::int64_t count);
  const char* recordsEnd2(std::size_t sectionAt, BlockSection section, std::int64_t n);
  void readNodes2(std::size_t sectionAt, int share, int shares);
  void readElements2(std::size_t sectionAt, int share, int shares);
  void readBinaryElements2(std::size_t countAt, std::size_t m, std::size_t lo, std::size_t hi);

  FileContext context;
  Scanner s;
  std::string path;
  std::size_t indexEnd = 0;
  // Set by read for text files; null for binary ones, whose records are found by their size.
  std::unique_ptr<LineIndex> lines;
  Mesh head;  // names and warnings
  Entities entities;
  FileNodes nodes;
  FileElements elements;
  // In rising order of first, which the binary search in missingNode needs.
  std::vector<ElementRun> elementRuns;
  // Filled by take when it gives up the element tables; until then missingNode can name no place.
  std::vector<std::int64_t> elementTags;  // of the share's elements, for messages
  // An empty tag range until the nodes are read: maxTag - minTag + 1 is 0.
  std::int64_t minTag = 0, maxTag = -1;
  // MSH 2.2: the share's elements start with the one before its range, which
  // tells whether the range's first element is that one's copy for a
  // further group (the share before reads it as its own).
  bool leading = false;
};

// The node tags $Nodes declares, minTag to maxTag, must fit the 32-bit
// entries elements hold until their nodes are placed.
void MshShareReader::Parts::checkTagRange(std::int64_t count) {
  // Without nodes the declared tags mean nothing and are replaced by the empty range 1 to 0, whose
  // size comes out as 0.
  if (count == 0) {
    minTag = 1;
    maxTag = 0;
    return;
  }
  if (minTag < 1 || maxTag < minTag) failAt(s.offset(), "$Nodes declares the node tags " + std::to_string(minTag) +
                                                           " to " + std::to_string(maxTag));
  // Both tags are at least 1 here and in order, so the difference cannot overflow. The range may
  // hold up to MAX_NODES tags. The limit applies to its width and not to the tags themselves, so
  // large tags close together pass.
  if (static_cast<std::uint64_t>(maxTag - minTag) >= static_cast<std::uint64_t>(MAX_NODES)) throw TooWide{};
}

// Walks all node blocks but makes tasks just for the part of each that falls in the share. Node
// numbers in tasks and runs count from the share's first node. It must run before readElements,
// which resolves node tags against minTag and maxTag.
void MshShareReader::Parts::readNodes(int share, int shares) {
  std::vector<NodeLines> lineTasks;
  std::vector<NodeRecords> recordTasks;
  std::size_t first = 0, n = 0;
  Range mine{0, 0};
  if (!context.binary) {
    s.skipBlanks();
    const std::size_t headerAt = s.offset();
    const std::int64_t blocks = s.integerIn("number of node blocks", 0, MAX_TAG);
    n = static_cast<std::size_t>(s.integerIn("number of nodes", 0, MAX_NODES));
    minTag = s.integer("smallest node tag");
    maxTag = s.integer("largest node tag");
    checkTagRange(static_cast<std::int64_t>(n));
    s.endLine("the node counts");
    mine = shareOf(n, share, shares);
    const char* q = s.pos();
    for (std::int64_t b = 0; b < blocks; ++b) {
      // The section's end is not known in advance, so the blocks are bounded by the file's end and
      // the closing marker is checked afterwards.
      const TextNodeBlock block = readTextNodeBlock(context, q, s.end(), *lines, n - first, n, "the file's end");
      const std::size_t k = block.count;
      // The overlap of block and share, in node numbers of the file. A block of 50 nodes from node
      // 100 and the range [120, 400) give a = 120 and e = 150, so 20 lines are skipped and 30
      // parsed. Without overlap a >= e and nothing is planned.
      const std::size_t a = std::max(first, mine.lo), e = std::min(first + k, mine.hi);
      if (a < e) {
        const char* from = lines->skip(block.tags, a - first);
        for (const LinePiece& p : lines->split(from, lines->skip(from, e - a)))
          lineTasks.push_back({p, a - mine.lo + p.first, 0});
        // Skips as many rows as tags were skipped, which keeps each row with its tag.
        const char* rows = lines->skip(block.rows, a - first);
        for (const LinePiece& p : lines->split(rows, lines->skip(rows, e - a)))
          lineTasks.push_back({p, a - mine.lo + p.first, block.values});
        nodes.runs.push_back({a - mine.lo, s.offsetOf(from), 0});
      }
      // Done for blocks outside the share too, since where a block's nodes fall depends on the
      // counts of all blocks before it.
      first += k;
      q = block.end;
    }
    if (first != n)
      failAt(headerAt, "$Nodes declares " + std::to_string(n) + " nodes, but its blocks hold " + std::to_string(first));
    s.seek(q);
  } else {
    const auto [headerAt, blocks, count] = readBinaryBlocks(s, context, BlockSection::Nodes);
    if (count > static_cast<std::uint64_t>(MAX_NODES))
      failAt(headerAt, "node count " + std::to_string(count) + " exceeds the 32-bit node indices");
    // The scanner stands just behind the four header counts, so the last two, the smallest and
    // largest tag, are 16 and 8 bytes back.
    minTag = static_cast<std::int64_t>(load<std::uint64_t>(s.pos() - 16, context.swap));
    maxTag = static_cast<std::int64_t>(load<std::uint64_t>(s.pos() - 8, context.swap));
    checkTagRange(static_cast<std::int64_t>(count));
    checkCountFits(headerAt, "node count", count, 32, s.remaining());
    checkCountFits(headerAt, "number of node blocks", blocks, 20, s.remaining() - 32 * count);
    n = static_cast<std::size_t>(count);
    mine = shareOf(n, share, shares);
    for (std::uint64_t b = 0; b < blocks; ++b) {
      const BinaryBlockHeader h = readBinaryBlockHeader(s, context, BlockSection::Nodes);
      if (h.count > n - first)
        failAt(h.at + 12, "the node blocks hold more than the " + std::to_string(n) + " nodes $Nodes declares");
      const std::size_t k = static_cast<std::size_t>(h.count);
      const int values = 3 + (h.third ? h.dim : 0);
      const std::size_t stride = 8 * static_cast<std::size_t>(values);
      // Checks the whole block even if the share takes little or nothing of it, because the
      // scanner is moved over all of it below.
      s.need(k * (8 + stride), "a node block");
      const std::size_t a = std::max(first, mine.lo), e = std::min(first + k, mine.hi);
      if (a < e) {
        const char* tags = s.pos() + 8 * (a - first);
        // The rows start after all k tags of the block, not after the share's part of them.
        const char* rows = s.pos() + 8 * k + stride * (a - first);
        const std::size_t per = context.recordsPerTask(8 + stride);
        // Both pointers already stand at node a, so the task's base number is a - mine.lo. Giving
        // the block's own first node here would shift every address.
        for (std::size_t i = a; i < e; i += per)
          recordTasks.push_back({tags, rows, a - mine.lo, i - mine.lo, std::min(e, i + per) - mine.lo, values});
        nodes.runs.push_back({a - mine.lo, s.offsetOf(tags), 8});
      }
      s.advance(k * (8 + stride));
      first += k;
    }
    if (first != n)
      failAt(headerAt, "$Nodes declares " + std::to_string(n) + " nodes, but its blocks hold " + std::to_string(first));
  }
  // Sized once the block walk has confirmed the count, and before the tasks write into it.
  nodes.resize(mine.hi - mine.lo);
  // One of the two task lists is empty, depending on whether the file is text or binary.
  runTasks(lineTasks.size(), [&](std::size_t t) { parseNodeLines(lineTasks[t], context, nodes); });
  runTasks(recordTasks.size(), [&](std::size_t t) { parseNodeRecords(recordTasks[t], context, nodes); });
  s.expectMarker("$EndNodes", "wrong node counts?");
}

// Plans and parses the share's part of the element blocks in the same way as readNodes. The header
// walk checks the types and entities of nonempty blocks outside the share as well.
void MshShareReader::Parts::readElements(std::size_t sectionAt, int share, int shares) {
  struct Task {
    std::size_t block;
    LinePiece piece;
    std::size_t begin, end;
  };
  std::vector<ElementBlock> plan;
  std::vector<Task> tasks;
  std::size_t first = 0, m = 0;
  std::int64_t nodeAt = 0;
  Range mine{0, 0};
  // Gives a node tag's distance from minTag instead of a node's position, as the nodes may belong
  // to other shares. With minTag 5, tag 8 becomes 3.
  const NodeIndex index = NodeIndex::tagRange(minTag, static_cast<std::uint64_t>(maxTag - minTag + 1));
  // The share's part [a, e) of a block of k elements from element `first`.
  auto plan_ = [&](ElementBlock block, std::size_t k, const char* data, std::size_t stride) {
    // Reads first as the block's first element, so the caller must add k to it after the call and
    // not before.
    const std::size_t a = std::max(first, mine.lo), e = std::min(first + k, mine.hi);
    if (a >= e) return;
    // Element and node positions count from the share's start, and nodeAt grows by the share's
    // nodes alone.
    block.first = a - mine.lo;
    block.nodeAt = nodeAt;
    if (stride == 0) {
      const char* from = lines->skip(data, a - first);
      for (const LinePiece& p : lines->split(from, lines->skip(from, e - a))) tasks.push_back({plan.size(), p, 0, 0});
      // Stride 0 marks a text run, where a later element is found by counting lines.
      elementRuns.push_back({a - mine.lo, from, 0});
    } else {
      // Moved on to element a, so the record ranges of the tasks start at 0 and fit block.first.
      block.data = data + stride * (a - first);
      const std::size_t per = context.recordsPerTask(stride);
      for (std::size_t i = 0; i < e - a; i += per) tasks.push_back({plan.size(), {}, i, std::min(e - a, i + per)});
      // The node tags start behind the record's 8-byte element tag and are 8 bytes wide.
      elementRuns.push_back({a - mine.lo, block.data, stride, 8, 8});
    }
    plan.push_back(block);
    nodeAt += static_cast<std::int64_t>(e - a) * block.kind->meshNpe;
  };
  if (!context.binary) {
    s.skipBlanks();
    const std::size_t headerAt = s.offset();
    const std::int64_t blocks = s.integerIn("number of element blocks", 0, MAX_TAG);
    m = static_cast<std::size_t>(s.integerIn("number of elements", 0, MAX_TAG));
    // The element tag range has to be valid numbers but is not used further.
    s.integer("smallest element tag");
    s.integer("largest element tag");
    s.endLine("the element counts");
    mine = shareOf(m, share, shares);
    const char* q = s.pos();
    for (std::int64_t b = 0; b < blocks; ++b) {
      Scanner h(context.base, q, s.end());
      const TextElementBlockHeader header = readTextElementBlockHeader(h);
      if (static_cast<std::size_t>(header.count) > m - first)
        h.fail("the element blocks hold more than the " + std::to_string(m) + " elements $Elements declares");
      h.endLine("the element block header");
      const char* data = h.pos();
      const std::size_t k = static_cast<std::size_t>(header.count);
      q = lines->skip(data, k);
      if (!q) failAt(header.at, "block of " + std::to_string(k) + " elements runs past the file's end");
      if (k == 0) continue;
      Scanner firstLine(context.base, data, s.end());
      const std::int64_t firstTag = supportedKind(header.type) ? 0 : firstLine.integer("element tag");
      const ElementKind& kind = checkedBlockKind(header.at, header.dim, header.entityTag, header.type, firstTag);
      plan_({&kind, blockEntity(entities, header.dim, header.entityTag, header.at), 0, 0, nullptr}, k, data, 0);
      first += k;
    }
    if (first != m)
      failAt(headerAt, "$Elements declares " + std::to_string(m) + " elements, but its blocks hold " +
                           std::to_string(first));
    s.seek(q);
  } else {
    const auto [headerAt, blocks, count] = readBinaryBlocks(s, context, BlockSection::Elements);
    checkCountFits(headerAt, "element count", count, 16, s.remaining());
    checkCountFits(headerAt, "number of element blocks", blocks, 20, s.remaining() - 16 * count);
    m = static_cast<std::size_t>(count);
    mine = shareOf(m, share, shares);
    for (std::uint64_t b = 0; b < blocks; ++b) {
      const BinaryBlockHeader h = readBinaryBlockHeader(s, context, BlockSection::Elements);
      if (h.count > m - first)
        failAt(h.at + 12, "the element blocks hold more than the " + std::to_string(m) + " elements $Elements declares");
      // The tag read below needs at least one record, and the scanner already stands at the next
      // header.
      if (h.count == 0) continue;
      // Peeks at the tag without moving the scanner, which plan_ needs at the block's first
      // record.
      const std::int64_t firstTag =
          supportedKind(h.third) ? 0 : static_cast<std::int64_t>(load<std::uint64_t>(s.pos(), context.swap));
      const ElementKind& kind = checkedBlockKind(h.at, h.dim, h.entityTag, h.third, firstTag);
      const std::size_t k = static_cast<std::size_t>(h.count);
      const std::size_t stride = 8 * static_cast<std::size_t>(1 + kind.meshNpe);
      s.need(k * stride, "an element block");
      plan_({&kind, blockEntity(entities, h.dim, h.entityTag, h.at), 0, 0, nullptr}, k, s.pos(), stride);
      s.advance(k * stride);
      first += k;
    }
    if (first != m)
      failAt(headerAt, "$Elements declares " + std::to_string(m) + " elements, but its blocks hold " +
                           std::to_string(first));
  }
  (void)sectionAt;
  elements.copiesPerGroup = false;
  elements.entityGroups = entities.groups;
  const std::size_t own = mine.hi - mine.lo;
  elements.resize(own);
  elements.nodes.resize(static_cast<std::size_t>(nodeAt));
  // The end of the last element's nodes. In an empty share this is offset[0] = 0.
  elements.offset[own] = nodeAt;
  runTasks(tasks.size(), [&](std::size_t t) {
    const Task& task = tasks[t];
    if (context.binary)
      parseElementRecords(plan[task.block], task.begin, task.end, context, index, elements);
    else
      parseElementLines(plan[task.block], task.piece, context, index, elements);
  });
  s.expectMarker("$EndElements", context.binary ? "wrong element counts?" : nullptr);
}

// --- MSH 2.2 --------------------------------------------------------------------

// The closing marker's line after the n record lines of a text section;
// when it is not there, the failure of the reader of whole files.
const char* MshShareReader::Parts::recordsEnd2(std::size_t sectionAt, BlockSection section, std::int64_t n) {
  // Takes the quick way first: skip n lines by the index and see whether the marker follows. This
  // avoids looking at each record just to find the section's end.
  const char* end = lines->skip(s.pos(), static_cast<std::size_t>(n));
  const char* closing = section == BlockSection::Nodes ? "$EndNodes" : "$EndElements";
  // A null end, when the file has fewer lines, is tested before the scanner is built from it.
  if (end && Scanner(context.base, end, s.end()).atMarker(closing)) return end;
  return textRecords2(s, context, sectionAt, section, n).end;
}

// The share's part of the node records. Element node tags resolve to tag
// - 1 meanwhile (the tags of all shares are known only later); a share with
// a tag beyond the 32-bit indices has the file read whole.
void MshShareReader::Parts::readNodes2(std::size_t sectionAt, int share, int shares) {
  s.skipBlanks();
  const std::size_t countAt = s.offset();
  const std::int64_t count = s.integerIn("node count", 0, MAX_NODES);
  s.endLine("the node count");
  const std::size_t n = static_cast<std::size_t>(count);
  if (!context.binary) {
    const char* end = recordsEnd2(sectionAt, BlockSection::Nodes, count);
    const Range mine = shareOf(n, share, shares);
    const char* from = lines->skip(s.pos(), mine.lo);
    const std::vector<LinePiece> pieces = lines->split(from, lines->skip(from, mine.hi - mine.lo));
    nodes.resize(mine.hi - mine.lo);
    // One run covers the share, as this format has no node blocks.
    nodes.runs = {{0, s.offsetOf(from), 0}};
    runTasks(pieces.size(), [&](std::size_t t) { parseNodeLines2(pieces[t], context, nodes); });
    s.seek(end);
    s.expectMarker("$EndNodes", nullptr);
  } else {
    // Comes before the multiplications by NODE2_BYTES, so that the addresses stay inside the file.
    checkCountFits(countAt, "node count", n, NODE2_BYTES, s.remaining());
    const Range mine = shareOf(n, share, shares);
    const char* from = s.pos() + NODE2_BYTES * mine.lo;
    const std::size_t own = mine.hi - mine.lo, per = context.recordsPerTask(NODE2_BYTES);
    nodes.resize(own);
    nodes.runs = {{0, s.offsetOf(from), NODE2_BYTES}};
    // Rounds up to whole tasks: 10 records at 4 per task make 3 tasks, the last with 2. An empty
    // share makes none.
    runTasks((own + per - 1) / per, [&](std::size_t t) {
      const std::size_t i = t * per;
      parseNodeRecords2(from + NODE2_BYTES * i, std::min(own, i + per) - i, i, context, nodes);
    });
    s.advance(NODE2_BYTES * n);
    s.expectMarker("$EndNodes", "wrong node count?");
  }
  // Looks at this share's tags alone, so read can return false for one share and true for another.
  // The caller has to combine the answers.
  if (std::any_of(nodes.tag.begin(), nodes.tag.end(), [](std::int64_t t) { return t > MAX_NODES; })) throw TooWide{};
  // The format declares no tag range, so the widest one the indices allow is assumed.
  minTag = 1;
  maxTag = MAX_NODES;
}

void MshShareReader::Parts::readElements2(std::size_t sectionAt, int share, int shares) {
  elements.copiesPerGroup = true;
  s.skipBlanks();
  const std::size_t countAt = s.offset();
  const std::int64_t count = s.integerIn("element count", 0, MAX_TAG);
  s.endLine("the element count");
  const std::size_t m = static_cast<std::size_t>(count);
  const Range mine = shareOf(m, share, shares);
  // The first share has no element before it, and an empty share needs none. A range [40, 80) is
  // read from element 39.
  leading = mine.lo > 0 && mine.lo < mine.hi;
  const std::size_t lo = mine.lo - (leading ? 1 : 0);
  if (context.binary) {
    readBinaryElements2(countAt, m, lo, mine.hi);
    return;
  }
  const char* end = recordsEnd2(sectionAt, BlockSection::Elements, count);
  const char* from = lines->skip(s.pos(), lo);
  elements.resize(mine.hi - lo);
  // The lines are consecutive, so a single run from the share's element 0 is enough to find any of
  // them.
  elementRuns.push_back({0, from, 0});
  parseElementLines2(lines->split(from, lines->skip(from, mine.hi - lo)), context,
                     NodeIndex::tagRange(1, static_cast<std::uint64_t>(MAX_NODES)), elements);
  s.seek(end);
  s.expectMarker("$EndElements", nullptr);
}

// Every share walks the run headers; it decodes the records of [lo, hi).
void MshShareReader::Parts::readBinaryElements2(std::size_t countAt, std::size_t m, std::size_t lo, std::size_t hi) {
  checkCountFits(countAt, "element count", m, 8, s.remaining());
  struct Task {
    BinaryRun2 run;
    const char* data;
    std::size_t first, count;  // elements of the share
    std::int64_t nodeAt;
  };
  std::vector<Task> tasks;
  std::int64_t nodeAt = 0;
  // e counts the elements of the file, while lo and hi bound the part to decode, including the
  // leading element.
  for (std::size_t e = 0; e < m;) {
    const BinaryRun2 run = readBinaryRun2(s, context, m - e, m);
    const std::size_t a = std::max(e, lo), b = std::min(e + run.count, hi);
    if (a < b) {
      const char* data = s.pos() + run.stride * (a - e);
      // A record is made of 4-byte ints: the element's tag, its ntags tags, then its nodes. With 2
      // tags the nodes start at byte 12.
      elementRuns.push_back({a - lo, data, run.stride, 4 * (1 + run.ntags), 4});
      const std::size_t per = context.recordsPerTask(run.stride);
      const std::int64_t npe = run.kind->meshNpe;
      for (std::size_t i = a; i < b; i += per)
        tasks.push_back({run, data + run.stride * (i - a), i - lo, std::min(b, i + per) - i,
                         nodeAt + static_cast<std::int64_t>(i - a) * npe});
      nodeAt += static_cast<std::int64_t>(b - a) * npe;
    }
    s.advance(run.count * run.stride);
    e += run.count;
  }
  elements.resize(hi - lo);
  elements.nodes.resize(static_cast<std::size_t>(nodeAt));
  // The tasks write the end offset of each element, entry k + 1, and never entry 0. That way no
  // two tasks write the same entry.
  elements.offset[0] = 0;
  const NodeIndex index = NodeIndex::tagRange(1, static_cast<std::uint64_t>(MAX_NODES));
  runTasks(tasks.size(), [&](std::size_t t) {
    const Task& task = tasks[t];
    const std::int64_t npe = task.run.kind->meshNpe;
    for (std::size_t k = 0; k < task.count; ++k) {
      const std::int64_t at = task.nodeAt + static_cast<std::int64_t>(k) * npe;
      parseElementRecord2(task.data + task.run.stride * k, task.run, context, index, elements, task.first + k,
                          elements.nodes.data() + at);
      elements.offset[task.first + k + 1] = at + npe;
    }
  });
  s.expectMarker("$EndElements", "wrong element count?");
}

// --- the sections ------------------------------------------------------------------

void MshShareReader::Parts::readSections(int share, int shares) {
  NodesThenElements order;
  // The handler returns true for a section it has read to its end marker and false for one it
  // leaves unread.
  forEachSection(s, [&](const std::string& name, std::size_t at) {
    if (name == "PhysicalNames") {
      readPhysicalNames(s, head.groupNames);
    } else if (name == "Entities" && context.version == 4) {
      // The version test sends a section of this name in an older format to the branch for ignored
      // ones.
      readEntities4(s, context, entities);
    } else if (name == "PartitionedEntities") {
      failAt(at, "partitioned meshes are not supported; save the mesh without partitions");
    } else if (name == "Nodes") {
      // Reports each of the two sections to the order check before reading it, as elements need
      // the tag range the nodes set.
      order.nodes(at);
      if (context.version == 2)
        readNodes2(at, share, shares);
      else
        readNodes(share, shares);
    } else if (name == "Elements") {
      order.elements(at);
      if (context.version == 2)
        readElements2(at, share, shares);
      else
        readElements(at, share, shares);
    } else {
      if (name == "Periodic")
        head.warnings.push_back(periodicIgnored(at, context, path));
      return false;
    }
    return true;
  });
  order.checkBoth();
}

MshShareReader::MshShareReader(const char* data, std::size_t size, std::string path)
    : p_(std::make_unique<Parts>(data, size, std::move(path))) {
  try {
    // Must succeed before anything else is asked, since version and byte order steer all later
    // reading.
    readMeshFormat(p_->s, p_->context);
  } catch (const ParseFailure& f) {
    throw p_->failure(f);
  }
}

MshShareReader::~MshShareReader() = default;

// To be asked before read, which treats any version other than 2 like version 4.
bool MshShareReader::readsInShares() const { return p_->context.version == 4 || p_->context.version == 2; }
bool MshShareReader::declaresTagRange() const { return p_->context.version == 4; }
bool MshShareReader::binary() const { return p_->context.binary; }

// Rounds up, so a last partial block counts: LINE_BLOCK + 1 bytes make 2 blocks and 0 bytes none.
std::size_t MshShareReader::lineBlocks() const { return (p_->indexEnd + LINE_BLOCK - 1) / LINE_BLOCK; }

// Counts newlines for blocks first to last - 1, so the counting can be divided among several
// callers. The counts are in block order.
std::vector<std::size_t> MshShareReader::newlinesInBlocks(std::size_t first, std::size_t last) const {
  std::vector<std::size_t> counts(last - first);
  const char* base = p_->context.base;
#pragma omp parallel for schedule(dynamic, 1) if (last - first > 1)
  for (std::int64_t j = 0; j < static_cast<std::int64_t>(last - first); ++j) {
    const char* b = base + (first + static_cast<std::size_t>(j)) * LINE_BLOCK;
    // The last block stops at indexEnd, which keeps the count in line with the index built from
    // it.
    const char* e = std::min(b + LINE_BLOCK, base + p_->indexEnd);
    counts[static_cast<std::size_t>(j)] = static_cast<std::size_t>(std::count(b, e, '\n'));
  }
  return counts;
}

bool MshShareReader::read(int share, int shares, const std::vector<std::size_t>& newlines) {
  Parts& p = *p_;
  if (!p.context.binary)
    p.lines = std::make_unique<LineIndex>(p.context.base, p.context.base + p.indexEnd, LINE_BLOCK, newlines);
  try {
    p.readSections(share, shares);
  } catch (const ParseFailure& f) {
    throw p.failure(f);
  } catch (const TooWide&) {
    // Not an error in the file: it asks the caller to read the file whole. The tables may be
    // partly filled by then and should not be taken.
    return false;
  }
  return true;
}

// The highest dimension of an element in a physical group, or -1 when the share has none. A
// leading element counts too, which leaves the maximum over all shares unchanged, as it belongs to
// the share before.
int MshShareReader::groupedDimension() const {
  const FileElements& f = p_->elements;
  int dim = -1;
  for (std::size_t e = 0; e < f.size(); ++e)
    if (f.copiesPerGroup ? f.physical[e] != 0 : !f.entityGroups[static_cast<std::size_t>(f.entity[e])].empty())
      dim = std::max(dim, findElementKind(f.code[e])->nDim);
  return dim;
}

// Gives 0 both for a share of points and for one without elements; holdsElements tells them apart.
int MshShareReader::topDimension() const {
  const FileElements& f = p_->elements;
  int dim = 0;
  for (std::size_t e = 0; e < f.size(); ++e) dim = std::max(dim, findElementKind(f.code[e])->nDim);
  return dim;
}

// Can be used once, as it moves the node tables out and clears the element tables. The node runs
// stay behind, so repeatedNode and nodeOutOfRange can still find a place in the file.
MeshShare MshShareReader::take(int domainDim) {
  Parts& p = *p_;
  MeshShare share;
  share.elements.file = p.path;
  share.elements.groupNames = p.head.groupNames;
  share.elements.warnings = p.head.warnings;
  try {
    buildElementLists(p.elements, share.elements, domainDim);
  } catch (const ParseFailure& f) {
    throw p.failure(f);
  }
  // Needs the element tables to see what the leading element was, so it has to come before they
  // are cleared.
  if (p.leading) dropLeading(p.elements, share.elements, domainDim);
  // Keeps the tags, with the leading element's still in front, so their positions go on matching
  // elementRuns.
  p.elementTags.assign(p.elements.tag.begin(), p.elements.tag.end());
  p.elements = FileElements();
  share.nodeTag = std::move(p.nodes.tag);
  share.xyz = std::move(p.nodes.xyz);
  share.tagBase = p.minTag;
  // Tags 5 to 14 give 10, and a mesh without nodes gives 0. For MSH 2.2 it is MAX_NODES, the
  // assumed range and not one found in the file.
  share.tagCount = p.maxTag - p.minTag + 1;
  return share;
}

// A share that holds nothing but the element before its range has none of its own.
bool MshShareReader::holdsElements() const { return p_->elements.size() > (p_->leading ? 1u : 0u); }

void MshShareReader::failUngrouped(int topDim, bool anyElement) const {
  // The failures are thrown and caught on the spot so that they leave with the file's path, like
  // those from reading.
  try {
    if (!anyElement) failAt(NO_OFFSET, "the mesh has no elements");
    failNoPhysicalGroup(topDim, p_->context.version == 2);
  } catch (const ParseFailure& f) {
    throw p_->failure(f);
  }
}

// Returns the error for the caller to throw. It searches the tags from the start, which is slow
// but happens once, on failure.
InputError MshShareReader::missingNode(std::int64_t elementTag, std::int64_t nodeTag) const {
  const Parts& p = *p_;
  const std::string text = "element " + std::to_string(elementTag) + " refers to node " + std::to_string(nodeTag) +
                           ", which is not in $Nodes";
  const auto it = std::find(p.elementTags.begin(), p.elementTags.end(), elementTag);
  const std::size_t e = static_cast<std::size_t>(it - p.elementTags.begin());
  // Finds the first run that starts after element e, so the run before it holds e. With runs
  // starting at 0, 40 and 90, element 57 lies in the second, 17 records in.
  const auto after = std::upper_bound(p.elementRuns.begin(), p.elementRuns.end(), e,
                                      [](std::size_t i, const ElementRun& r) { return i < r.first; });
  // Without a matching element or run the message goes out with no place in the file.
  if (it == p.elementTags.end() || after == p.elementRuns.begin()) return p.failure(ParseFailure{NO_OFFSET, text});
  // The element's place, from the first element of its run.
  const ElementRun& run = *(after - 1);
  const char* at = run.at + run.stride * (e - run.first);
  const char* end = p.context.base + p.context.size;
  // A text run has no fixed record size, so the line is reached by counting newlines from the
  // run's start, stopping at the file's end.
  for (std::size_t k = run.first; run.stride == 0 && k < e && at < end; ++k) {
    const void* nl = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
    at = nl ? static_cast<const char*>(nl) + 1 : end;
  }
  // binary: the place of the node tag, as the reader of whole files names it
  for (std::size_t r = run.refs; run.stride != 0 && r + run.width <= run.stride; r += run.width) {
    const std::int64_t tag = run.width == 8 ? static_cast<std::int64_t>(load<std::uint64_t>(at + r, p.context.swap))
                                            : load<std::int32_t>(at + r, p.context.swap);
    if (tag == nodeTag) return p.failure(ParseFailure{static_cast<std::size_t>(at + r - p.context.base), text});
  }
  return p.failure(ParseFailure{static_cast<std::size_t>(at - p.context.base), text});
}

// i counts from the share's first node, like the runs. The tag is passed in because take has moved
// the tag table away.
InputError MshShareReader::repeatedNode(std::size_t i, std::int64_t tag) const {
  const Parts& p = *p_;
  return p.failure(ParseFailure{p.nodes.offsetOf(i, p.context.base, p.context.size),
                                "node tag " + std::to_string(tag) + " is listed twice"});
}

InputError MshShareReader::nodeOutOfRange(std::size_t i, std::int64_t tag) const {
  const Parts& p = *p_;
  return p.failure(ParseFailure{p.nodes.offsetOf(i, p.context.base, p.context.size),
                                "node tag " + std::to_string(tag) + " lies outside the tags " +
                                    std::to_string(p.minTag) + " to " + std::to_string(p.maxTag) +
                                    " that $Nodes declares"});
}

}  // namespace thermal
