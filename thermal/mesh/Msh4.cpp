// MSH 4.1 $Entities, $Nodes and $Elements, text and binary.
//
// $Entities: counts of points, curves, surfaces, volumes; each entity with
//   its tag, its position or bounding box, its physical tags and (curves and
//   up) its bounding entities.
// $Nodes: numBlocks numNodes minTag maxTag; per block "dim tag parametric n",
//   then n tags, then n coordinate rows (x y z, plus u, u v or u v w when
//   parametric).
// $Elements: numBlocks numElements minTag maxTag; per block
//   "dim tag type n", then n rows "tag node...".
// Binary files store the same fields as int (4 bytes), size_t (8) and
// double (8).

#include <string>

#include "mesh/MshSections.h"

namespace thermal::msh {
namespace {

// Entities are keyed by dimension and tag together, so point 1 and curve 1 are two entries. The
// value stored is the position the groups are about to take in entities.groups. It is read from
// size() before the push_back, and the two must keep step, as element blocks later find their
// groups through that number.
void addEntity(Entities& entities, int dim, std::int64_t tag, std::vector<std::int32_t>&& groups, std::size_t at) {
  const auto [it, fresh] = entities.index.emplace(std::make_pair(dim, static_cast<int>(tag)),
                                                  static_cast<std::int32_t>(entities.groups.size()));
  if (!fresh) failAt(at, entityName(dim, tag) + " is listed twice in $Entities");
  entities.groups.push_back(std::move(groups));
}

// The index of the entity an element block belongs to.
std::int32_t blockEntity(const Entities& entities, int dim, std::int64_t tag, std::size_t at) {
  // find rather than operator[], which would add an entry for an unknown entity instead of letting
  // the block fail.
  const auto it = entities.index.find({dim, static_cast<int>(tag)});
  if (it == entities.index.end())
    failAt(at, "element block refers to " + entityName(dim, tag) + ", which $Entities does not list");
  return it->second;
}

// --- $Entities ---------------------------------------------------------------

void readTextEntities(Scanner& s, Entities& entities) {
  // Reads four counts and then the entities by rising dimension. The counts alone say where one
  // dimension ends and the next begins, so a wrong count shows up as a bad field or as a missing
  // end marker.
  std::int64_t count[4];
  for (std::int64_t& c : count) c = s.integerIn("entity count", 0, MAX_TAG);
  s.endLine("the entity counts");
  for (int dim = 0; dim < 4; ++dim) {
    for (std::int64_t i = 0; i < count[dim]; ++i) {
      s.skipWhitespace();
      // Taken after the whitespace, so that a duplicate is reported at the tag itself and not at
      // the end of the line before.
      const std::size_t at = s.offset();
      // The bounds keep the tag within int, so the casts to int in addEntity and blockEntity lose
      // nothing.
      const std::int64_t tag = s.integerIn("entity tag", -0x7fffffff, 0x7fffffff);
      // The rest of the record is read while the arguments are evaluated, before addEntity runs. A
      // broken record is therefore reported ahead of a repeated tag.
      addEntity(entities, dim, tag, readTextEntityRest(s, dim), at);
    }
  }
  s.expectMarker("$EndEntities", "wrong entity counts?");
}

// Binary counterpart of readTextEntities. It must not skip whitespace between records, since a
// byte that looks like a blank can be part of a number.
void readBinaryEntities(Scanner& s, const FileContext& file, Entities& entities) {
  std::uint64_t count[4];
  for (std::uint64_t& c : count) c = s.value<std::uint64_t>(file.swap, "the entity counts");
  for (int dim = 0; dim < 4; ++dim) {
    for (std::uint64_t i = 0; i < count[dim]; ++i) {
      const std::size_t at = s.offset();
      const std::int32_t tag = s.value<std::int32_t>(file.swap, "an entity tag");
      addEntity(entities, dim, tag, readBinaryEntityRest(s, file, dim), at);
    }
  }
  s.expectMarker("$EndEntities", "wrong entity counts?");
}

// --- $Nodes ------------------------------------------------------------------

void readTextNodes(Scanner& s, const FileContext& file, std::size_t sectionAt, FileNodes& nodes) {
  // The section's extent and line index come from readTextBlocks. The scanner itself is not moved
  // through the blocks below, which are walked with q.
  const auto [headerAt, blocks, count, begin, end, lines] =
      readTextBlocks(s, file, sectionAt, BlockSection::Nodes, MAX_NODES);
  // Every block takes a header line, every node a tag line and a row.
  const std::size_t n = static_cast<std::size_t>(count);
  // Checked before the resize, so a wildly wrong count cannot ask for huge arrays. The blocks are
  // compared first so that the subtraction cannot wrap, and halving the lines avoids doubling n.
  // With 11 lines and 2 blocks, (11 - 2) / 2 = 4 nodes fit, so a count of 5 fails.
  if (static_cast<std::size_t>(blocks) > lines.lines() || n > (lines.lines() - static_cast<std::size_t>(blocks)) / 2)
    failAt(headerAt, "$Nodes declares " + std::to_string(count) + " nodes in " + std::to_string(blocks) +
                         " blocks, more than its " + std::to_string(lines.lines()) + " lines hold");
  nodes.resize(n);

  // Pass 1: walk the block headers; each block gives tag and row tasks.
  std::vector<NodeLines> tasks;
  const char* q = begin;
  std::size_t first = 0;
  for (std::int64_t b = 0; b < blocks; ++b) {
    // n - first is what the earlier blocks left over. A block that wants more fails inside, so
    // first never passes n.
    const TextNodeBlock block = readTextNodeBlock(file, q, end, lines, n - first, n, "$EndNodes (wrong count?)");
    // Tag lines and coordinate rows become separate tasks for the same node numbers. The value
    // count 0 marks a task as tag lines for parseNodeLines.
    for (const LinePiece& p : lines.split(block.tags, block.rows)) tasks.push_back({p, first + p.first, 0});
    for (const LinePiece& p : lines.split(block.rows, block.end)) tasks.push_back({p, first + p.first, block.values});
    // Records where the block's tags start, with stride 0 for text, so that a node number can
    // later be turned back into a place in the file.
    nodes.runs.push_back({first, s.offsetOf(block.tags), 0});
    first += block.count;
    q = block.end;
  }
  // Too many nodes were caught block by block, so what is left to find here is too few.
  if (first != n)
    failAt(headerAt, "$Nodes declares " + std::to_string(count) + " nodes, but its blocks hold " + std::to_string(first));
  if (q != end) failAt(s.offsetOf(q), "unexpected line after the last node block (wrong block count?)");

  // Pass 2: parse the lines in parallel.
  runTasks(tasks.size(), [&](std::size_t t) { parseNodeLines(tasks[t], file, nodes); });
  // The scanner still stands at the section's start, so it is moved past the parsed lines before
  // the marker is looked for.
  s.seek(end);
  s.expectMarker("$EndNodes", nullptr);
}

void readBinaryNodes(Scanner& s, const FileContext& file, FileNodes& nodes) {
  const auto [headerAt, blocks, count] = readBinaryBlocks(s, file, BlockSection::Nodes);
  if (count > static_cast<std::uint64_t>(MAX_NODES))
    failAt(headerAt, "node count " + std::to_string(count) + " exceeds the 32-bit node indices");
  // A node takes at least 32 bytes, 8 for its tag and 24 for x, y and z. This check has to come
  // first, because the next one subtracts 32 * count from the remaining bytes.
  checkCountFits(headerAt, "node count", count, 32, s.remaining());
  // A block header takes 20 bytes: three ints and one 8-byte count.
  checkCountFits(headerAt, "number of node blocks", blocks, 20, s.remaining() - 32 * count);
  const std::size_t n = static_cast<std::size_t>(count);
  nodes.resize(n);

  // Pass 1: walk the block headers.
  std::vector<NodeRecords> tasks;
  std::size_t first = 0;
  for (std::uint64_t b = 0; b < blocks; ++b) {
    const BinaryBlockHeader h = readBinaryBlockHeader(s, file, BlockSection::Nodes);
    const std::size_t at = h.at;
    const std::int32_t dim = h.dim, parametric = h.third;
    const std::uint64_t inBlock = h.count;
    if (inBlock > n - first)
      failAt(at + 12, "the node blocks hold more than the " + std::to_string(n) + " nodes $Nodes declares");
    const std::size_t k = static_cast<std::size_t>(inBlock);
    // A parametric block on a surface (dim 2) has 5 values per row, so with the tag each of its
    // nodes takes 48 bytes.
    const int values = 3 + (parametric ? dim : 0);
    // Must precede the pointers below: it makes sure the tags and rows of the whole block are
    // there, and the tasks then read them without further checks of the length.
    s.need(8 * k * static_cast<std::size_t>(1 + values), "a node block");
    const char* tags = s.pos();
    const char* rows = tags + 8 * k;
    const std::size_t per = file.recordsPerTask(8 * static_cast<std::size_t>(1 + values));
    // The block's tags and rows pointers go into each task unchanged along with the block's first
    // node number. parseNodeRecords works out each record's address from the distance to that
    // number.
    for (std::size_t i = 0; i < k; i += per)
      tasks.push_back({tags, rows, first, first + i, first + std::min(k, i + per), values});
    nodes.runs.push_back({first, s.offset(), 8});
    s.advance(8 * k * static_cast<std::size_t>(1 + values));
    first += k;
  }
  if (first != n)
    failAt(headerAt, "$Nodes declares " + std::to_string(n) + " nodes, but its blocks hold " + std::to_string(first));

  // Pass 2: decode in parallel.
  runTasks(tasks.size(), [&](std::size_t t) { parseNodeRecords(tasks[t], file, nodes); });
  s.expectMarker("$EndNodes", "wrong node counts?");
}

// --- $Elements ---------------------------------------------------------------

// A run of the elements of one block: text lines, or a range of binary
// records.
struct ElementTask {
  // Index into the plan of blocks, not a pointer, since the plan still grows while tasks are made.
  std::size_t block;
  LinePiece piece;               // text
  std::size_t begin = 0, end = 0;  // binary: element indices within the block
};

// Each element's node offset is computed from its block's start instead of from the element
// before, which lets tasks fill the arrays in any order. In a block of 4-node elements with nodeAt
// 30, element 2 gets offset 38. The closing offset after the last element is set by the caller.
void storeElement(FileElements& el, const ElementBlock& block, std::size_t i, std::int64_t tag) {
  const std::size_t e = block.first + i;
  el.code[e] = static_cast<std::uint8_t>(block.kind->code);
  el.tag[e] = tag;
  el.entity[e] = block.entity;
  el.offset[e] = block.nodeAt + static_cast<std::int64_t>(i) * block.kind->meshNpe;
}

// Checks a block header's type, dimension and entity; the first element's
// tag names an unsupported type.
ElementBlock checkedBlock(std::size_t at, int dim, std::int64_t entityTag, std::int64_t type, std::int64_t firstTag,
                          const Entities& entities) {
  const ElementKind& kind = checkedBlockKind(at, dim, entityTag, type, firstTag);
  // The zeros and the null are first, nodeAt and data. The caller fills them in, as they depend on
  // the blocks before.
  return {&kind, blockEntity(entities, dim, entityTag, at), 0, 0, nullptr};
}

void readTextElements(Scanner& s, const FileContext& file, std::size_t sectionAt, const NodeIndex& index,
                      const Entities& entities, FileElements& el) {
  const auto [headerAt, blocks, count, begin, end, lines] =
      readTextBlocks(s, file, sectionAt, BlockSection::Elements, MAX_TAG);
  const std::size_t m = static_cast<std::size_t>(count);
  // An element takes one line, unlike a node, so the lines left after the headers are not halved.
  if (static_cast<std::size_t>(blocks) > lines.lines() || m > lines.lines() - static_cast<std::size_t>(blocks))
    failAt(headerAt, "$Elements declares " + std::to_string(count) + " elements in " + std::to_string(blocks) +
                         " blocks, more than its " + std::to_string(lines.lines()) + " lines hold");

  // Pass 1: walk the block headers.
  std::vector<ElementBlock> plan;
  std::vector<ElementTask> tasks;
  const char* q = begin;
  std::size_t first = 0;
  std::int64_t nodeAt = 0;
  for (std::int64_t b = 0; b < blocks; ++b) {
    Scanner h(file.base, q, end);
    const TextElementBlockHeader header = readTextElementBlockHeader(h);
    const std::size_t blockAt = header.at;
    const int dim = header.dim;
    const std::int64_t entityTag = header.entityTag, type = header.type, inBlock = header.count;
    // Tested before the rest of the header line is read, so the failure points at the count.
    if (static_cast<std::size_t>(inBlock) > m - first)
      h.fail("the element blocks hold more than the " + std::to_string(count) + " elements $Elements declares");
    h.endLine("the element block header");
    const char* data = h.pos();
    q = lines.skip(data, static_cast<std::size_t>(inBlock));
    // skip gives null when the lines run out, so q has to be tested before it is used as the next
    // block's start.
    if (!q) failAt(blockAt, "block of " + std::to_string(inBlock) + " elements runs past $EndElements");
    // An empty block has no first element to name in a failure, and its type and entity go
    // unchecked. q has already moved to the next header.
    if (inBlock == 0) continue;
    Scanner firstLine(file.base, data, end);
    // The first tag is parsed just for an unsupported type, where the message needs it.
    const std::int64_t firstTag = supportedKind(type) ? 0 : firstLine.integer("element tag");
    ElementBlock block = checkedBlock(blockAt, dim, entityTag, type, firstTag, entities);
    block.first = first;
    block.nodeAt = nodeAt;
    // plan.size() is the index this block is about to get, so the tasks must be added before the
    // push_back below.
    for (const LinePiece& p : lines.split(data, q)) tasks.push_back({plan.size(), p});
    plan.push_back(block);
    first += static_cast<std::size_t>(inBlock);
    nodeAt += inBlock * block.kind->meshNpe;
  }
  if (first != m)
    failAt(headerAt, "$Elements declares " + std::to_string(count) + " elements, but its blocks hold " +
                         std::to_string(first));
  if (q != end) failAt(s.offsetOf(q), "unexpected line after the last element block (wrong block count?)");

  // Pass 2: parse the lines in parallel.
  el.resize(m);
  // All node entries are allocated before the tasks start, because these write through raw
  // pointers that a later growth would invalidate.
  el.nodes.resize(static_cast<std::size_t>(nodeAt));
  // Closes the last element: the nodes of element e are those from offset[e] to offset[e + 1].
  el.offset[m] = nodeAt;
  runTasks(tasks.size(), [&](std::size_t t) {
    parseElementLines(plan[tasks[t].block], tasks[t].piece, file, index, el);
  });
  s.seek(end);
  s.expectMarker("$EndElements", nullptr);
}

void readBinaryElements(Scanner& s, const FileContext& file, const NodeIndex& index, const Entities& entities,
                        FileElements& el) {
  const auto [headerAt, blocks, count] = readBinaryBlocks(s, file, BlockSection::Elements);
  checkCountFits(headerAt, "element count", count, 16, s.remaining());  // a tag and a node at least
  // Relies on the check above, without which the subtraction could wrap.
  checkCountFits(headerAt, "number of element blocks", blocks, 20, s.remaining() - 16 * count);
  const std::size_t m = static_cast<std::size_t>(count);

  // Pass 1: walk the block headers.
  std::vector<ElementBlock> plan;
  std::vector<ElementTask> tasks;
  std::size_t first = 0;
  std::int64_t nodeAt = 0;
  for (std::uint64_t b = 0; b < blocks; ++b) {
    const BinaryBlockHeader h = readBinaryBlockHeader(s, file, BlockSection::Elements);
    const std::size_t at = h.at;
    const std::int32_t dim = h.dim, entityTag = h.entityTag, type = h.third;
    const std::uint64_t inBlock = h.count;
    if (inBlock > m - first)
      failAt(at + 12, "the element blocks hold more than the " + std::to_string(m) + " elements $Elements declares");
    if (inBlock == 0) continue;
    // s.value moves the scanner, which is harmless for a type about to be rejected. For a
    // supported type the scanner has to stay at the block's first record, as block.data is taken
    // from it.
    const std::int64_t firstTag =
        supportedKind(type) ? 0 : static_cast<std::int64_t>(s.value<std::uint64_t>(file.swap, "an element"));
    ElementBlock block = checkedBlock(at, dim, entityTag, type, firstTag, entities);
    const std::size_t k = static_cast<std::size_t>(inBlock);
    // A record is one 8-byte tag and one 8-byte entry per node, so 40 bytes for a 4-node element.
    const std::size_t stride = 8 * static_cast<std::size_t>(1 + block.kind->meshNpe);
    s.need(k * stride, "an element block");
    block.first = first;
    block.nodeAt = nodeAt;
    block.data = s.pos();
    const std::size_t per = file.recordsPerTask(stride);
    // begin and end count from the block's first record. parseElementRecords uses the same number
    // to find the bytes and, added to block.first, the place in the arrays.
    for (std::size_t i = 0; i < k; i += per) tasks.push_back({plan.size(), {}, i, std::min(k, i + per)});
    plan.push_back(block);
    s.advance(k * stride);
    first += k;
    nodeAt += static_cast<std::int64_t>(k) * block.kind->meshNpe;
  }
  if (first != m)
    failAt(headerAt, "$Elements declares " + std::to_string(m) + " elements, but its blocks hold " +
                         std::to_string(first));

  // Pass 2: decode in parallel.
  el.resize(m);
  el.nodes.resize(static_cast<std::size_t>(nodeAt));
  el.offset[m] = nodeAt;
  runTasks(tasks.size(), [&](std::size_t t) {
    parseElementRecords(plan[tasks[t].block], tasks[t].begin, tasks[t].end, file, index, el);
  });
  s.expectMarker("$EndElements", "wrong element counts?");
}

}  // namespace

// Finds the bounds of one block without parsing its node lines, which is left to tasks. q must
// stand at the block's header, left is the number of nodes not yet claimed, and past is the
// wording for what a block that is too long runs into. The returned end is the next block's
// header.
TextNodeBlock readTextNodeBlock(const FileContext& file, const char* q, const char* end, const LineIndex& lines,
                                std::size_t left, std::size_t declared, const char* past) {
  Scanner h(file.base, q, end);
  const int dim = static_cast<int>(h.integerIn("entity dimension", 0, 3));
  // Read to get past it; nodes are not tied to their entity, so the tag is not looked up.
  h.integer("entity tag");
  const bool parametric = h.integerIn("parametric flag", 0, 1) == 1;
  const std::int64_t inBlock = h.integerIn("number of nodes in the block", 0, MAX_TAG);
  if (static_cast<std::size_t>(inBlock) > left)
    h.fail("the node blocks hold more than the " + std::to_string(declared) + " nodes $Nodes declares");
  h.endLine("the node block header");
  const std::size_t k = static_cast<std::size_t>(inBlock);
  const char* rows = lines.skip(h.pos(), k);
  // Tags and rows take k lines each. A null from the first skip is carried on, so one test below
  // covers both.
  const char* after = rows ? lines.skip(rows, k) : nullptr;
  if (!after) failAt(h.offsetOf(q), "block of " + std::to_string(k) + " nodes runs past " + past);
  return {3 + (parametric ? dim : 0), k, h.pos(), rows, after};
}

void parseNodeLines(const NodeLines& task, const FileContext& file, FileNodes& nodes) {
  Scanner s(file.base, task.piece.begin, task.piece.end);
  // The piece's end, not a count, stops the loop. Its lines belong to consecutive nodes, starting
  // with node task.first of the arrays being filled.
  for (std::size_t i = task.first; !s.atEnd(); ++i) {
    if (task.values == 0) {
      nodes.tag[i] = s.integerIn("node tag", 1, MAX_TAG);
      s.endLine("the node tag");
      continue;
    }
    double* x = &nodes.xyz[3 * i];
    x[0] = s.real("x coordinate");
    x[1] = s.real("y coordinate");
    x[2] = s.real("z coordinate");
    // Parametric values are dropped, but still parsed, so that a malformed one fails and endLine
    // finds the line's end.
    for (int k = 3; k < task.values; ++k) s.real("parametric coordinate");
    s.endLine("the node coordinates");
  }
}

void parseNodeRecords(const NodeRecords& r, const FileContext& file, FileNodes& nodes) {
  for (std::size_t i = r.begin; i < r.end; ++i) {
    // The pointers in r belong to node blockFirst. With blockFirst 100, node 103 has its tag 24
    // bytes on.
    const char* t = r.tags + 8 * (i - r.blockFirst);
    const std::uint64_t tag = load<std::uint64_t>(t, file.swap);
    // Compared while unsigned, so a value above the signed range is rejected before the cast could
    // turn it negative.
    if (tag < 1 || tag > static_cast<std::uint64_t>(MAX_TAG))
      failAt(static_cast<std::size_t>(t - file.base), "node tag must be at least 1, not " + std::to_string(tag));
    nodes.tag[i] = static_cast<std::int64_t>(tag);
    const char* row = r.rows + 8 * static_cast<std::size_t>(r.values) * (i - r.blockFirst);
    for (int d = 0; d < 3; ++d) {
      const double x = load<double>(row + 8 * d, file.swap);
      if (!std::isfinite(x))
        failAt(static_cast<std::size_t>(row + 8 * d - file.base),
               "coordinate of node " + std::to_string(tag) + " is not finite");
      nodes.xyz[3 * i + d] = x;
    }
  }
}

void parseElementLines(const ElementBlock& block, const LinePiece& piece, const FileContext& file,
                       const NodeIndex& index, FileElements& el) {
  Scanner s(file.base, piece.begin, piece.end);
  for (std::size_t i = piece.first; !s.atEnd(); ++i) {
    const std::int64_t tag = s.integerIn("element tag", 1, MAX_TAG);
    // Must come before the nodes are read, because it sets the offset that tells the next line
    // where to put them.
    storeElement(el, block, i, tag);
    readElementNodes(s, index, *block.kind, tag, el.nodes.data() + el.offset[block.first + i]);
  }
}

void parseElementRecords(const ElementBlock& block, std::size_t begin, std::size_t end, const FileContext& file,
                         const NodeIndex& index, FileElements& el) {
  const int npe = block.kind->meshNpe;
  const std::size_t stride = 8 * static_cast<std::size_t>(1 + npe);
  for (std::size_t i = begin; i < end; ++i) {
    const char* p = block.data + i * stride;
    const std::uint64_t tag = load<std::uint64_t>(p, file.swap);
    if (tag < 1 || tag > static_cast<std::uint64_t>(MAX_TAG))
      failAt(static_cast<std::size_t>(p - file.base), "element tag must be at least 1, not " + std::to_string(tag));
    storeElement(el, block, i, static_cast<std::int64_t>(tag));
    std::int32_t* out = el.nodes.data() + el.offset[block.first + i];
    for (int j = 0; j < npe; ++j) {
      const char* r = p + 8 * (1 + j);
      // Passes the byte position of this node tag, so that a failure can point at the entry and
      // not just at the element.
      out[j] = resolveNode(index, static_cast<std::int64_t>(load<std::uint64_t>(r, file.swap)),
                           static_cast<std::int64_t>(tag), static_cast<std::size_t>(r - file.base));
    }
  }
}

// Has to run before readElements4: element blocks look up their entity here, and one not yet
// listed makes them fail.
void readEntities4(Scanner& s, const FileContext& file, Entities& entities) {
  if (file.binary)
    readBinaryEntities(s, file, entities);
  else
    readTextEntities(s, entities);
}

void readNodes4(Scanner& s, const FileContext& file, std::size_t sectionAt, FileNodes& nodes) {
  if (file.binary)
    readBinaryNodes(s, file, nodes);
  else
    readTextNodes(s, file, sectionAt, nodes);
}

void readElements4(Scanner& s, const FileContext& file, std::size_t sectionAt, const NodeIndex& index,
                   const Entities& entities, FileElements& elements) {
  // In this format an element has its groups through its entity, so it is stored once however many
  // groups it is in. el.entity indexes the copied list.
  elements.copiesPerGroup = false;
  elements.entityGroups = entities.groups;
  if (file.binary)
    readBinaryElements(s, file, index, entities, elements);
  else
    readTextElements(s, file, sectionAt, index, entities, elements);
}

}  // namespace thermal::msh
