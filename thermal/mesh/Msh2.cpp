// MSH 2.2 $Nodes and $Elements, text and binary.
//
// Text:   $Nodes: count, then "tag x y z" per line.
//         $Elements: count, then "tag type ntags tag... node..." per line;
//         the first tag is the physical group (0: none), the second the
//         elementary entity.
// Binary: the counts are text lines; nodes are (int tag, 3 doubles);
//         elements come in runs behind a header (int type, int count,
//         int ntags), each element (int tag, int tags[ntags], int nodes[]).

#include <string>

#include "mesh/MshSections.h"

namespace thermal::msh {
namespace {

std::string declares(const char* section, std::int64_t n, const char* what) {
  return std::string(section) + " declares " + std::to_string(n) + " " + what;
}

// --- $Nodes ------------------------------------------------------------------

void readTextNodes(Scanner& s, const FileContext& file, std::size_t sectionAt, std::int64_t n, FileNodes& nodes) {
  const char* begin = s.pos();
  const TextRecords2 records = textRecords2(s, file, sectionAt, BlockSection::Nodes, n);
  nodes.resize(static_cast<std::size_t>(n));
  nodes.runs = {{0, s.offsetOf(begin), 0}};
  const std::vector<LinePiece> pieces = records.lines.split(begin, records.end);
  runTasks(pieces.size(), [&](std::size_t t) { parseNodeLines2(pieces[t], file, nodes); });
  s.seek(records.end);
  s.expectMarker("$EndNodes", nullptr);
}

void readBinaryNodes(Scanner& s, const FileContext& file, std::size_t countAt, std::int64_t n, FileNodes& nodes) {
  const std::size_t count = static_cast<std::size_t>(n);
  checkCountFits(countAt, "node count", count, NODE2_BYTES, s.remaining());
  nodes.resize(count);
  nodes.runs = {{0, s.offset(), NODE2_BYTES}};

  const char* data = s.pos();
  const std::size_t per = file.recordsPerTask(NODE2_BYTES);
  runTasks((count + per - 1) / per, [&](std::size_t t) {
    const std::size_t i = t * per;
    parseNodeRecords2(data + i * NODE2_BYTES, std::min(count, i + per) - i, i, file, nodes);
  });
  s.advance(count * NODE2_BYTES);
  s.expectMarker("$EndNodes", "wrong node count?");
}

// --- $Elements -------------------------------------------------------------

// One text line: the element, its tags, and its node indices appended to
// nodes; offset[e + 1] receives its node count.
void parseElementLines(const LinePiece& piece, const FileContext& file, const NodeIndex& index,
                       FileElements& el, Buffer<std::int32_t>& nodes) {
  Scanner s(file.base, piece.begin, piece.end);
  nodes.reserve(static_cast<std::size_t>(piece.end - piece.begin) / 6);
  for (std::size_t e = piece.first; !s.atEnd(); ++e) {
    const std::int64_t tag = s.integerIn("element tag", 1, MAX_TAG);
    s.skipBlanks();
    const std::size_t typeAt = s.offset();
    const std::int64_t type = s.integer("element type");
    const ElementKind* kind = supportedKind(type);
    if (!kind) failUnsupportedType(typeAt, tag, type);
    const std::int64_t ntags = s.integerIn("number of tags", 0, MAX_TAG);
    std::int32_t physical = 0, entity = 0;
    for (std::int64_t k = 0; k < ntags; ++k) {
      if (k == 0)
        physical = static_cast<std::int32_t>(s.integerIn("physical tag", 0, 0x7fffffff));
      else if (k == 1)
        entity = static_cast<std::int32_t>(s.integerIn("elementary tag", -0x7fffffff, 0x7fffffff));
      else
        s.integer("partition tag");
    }
    const std::size_t at = nodes.size();
    nodes.resize(at + static_cast<std::size_t>(kind->meshNpe));
    readElementNodes(s, index, *kind, tag, nodes.data() + at);
    el.code[e] = static_cast<std::uint8_t>(type);
    el.tag[e] = tag;
    el.physical[e] = physical;
    el.entity[e] = entity;
    el.offset[e + 1] = kind->meshNpe;
  }
}

void readTextElements(Scanner& s, const FileContext& file, std::size_t sectionAt, std::int64_t m,
                      const NodeIndex& index, FileElements& el) {
  const char* begin = s.pos();
  const TextRecords2 records = textRecords2(s, file, sectionAt, BlockSection::Elements, m);
  el.resize(static_cast<std::size_t>(m));
  parseElementLines2(records.lines.split(begin, records.end), file, index, el);
  s.seek(records.end);
  s.expectMarker("$EndElements", nullptr);
}

void readBinaryElements(Scanner& s, const FileContext& file, std::size_t countAt, std::int64_t m,
                        const NodeIndex& index, FileElements& el) {
  const std::size_t count = static_cast<std::size_t>(m);
  checkCountFits(countAt, "element count", count, 8, s.remaining());  // an element takes at least a tag and a node
  el.resize(count);
  el.offset[0] = 0;
  std::size_t e = 0;
  while (e < count) {
    const BinaryRun2 run = readBinaryRun2(s, file, count - e, count);
    const std::size_t npe = static_cast<std::size_t>(run.kind->meshNpe);
    std::size_t nodeAt = el.nodes.size();
    el.nodes.resize(nodeAt + run.count * npe);
    for (std::size_t k = 0; k < run.count; ++k, ++e, nodeAt += npe) {
      parseElementRecord2(s.pos() + k * run.stride, run, file, index, el, e, el.nodes.data() + nodeAt);
      el.offset[e + 1] = static_cast<std::int64_t>(nodeAt + npe);
    }
    s.advance(run.count * run.stride);
  }
  s.expectMarker("$EndElements", "wrong element count?");
}

}  // namespace

TextRecords2 textRecords2(const Scanner& s, const FileContext& file, std::size_t sectionAt, BlockSection section,
                          std::int64_t n) {
  const bool nodes = section == BlockSection::Nodes;
  const char* name = nodes ? "$Nodes" : "$Elements";
  const char* closing = nodes ? "$EndNodes" : "$EndElements";
  const char* end = findMarkerLine(s.pos(), s.end(), closing);
  if (!end) failAt(sectionAt, std::string(name) + " is not closed by " + closing + " (is the file truncated?)");
  TextRecords2 records{end, LineIndex(s.pos(), end, file.chunkBytes)};
  if (records.lines.lines() != static_cast<std::size_t>(n))
    failAt(sectionAt, declares(name, n, nodes ? "nodes" : "elements") + " but holds " +
                          std::to_string(records.lines.lines()) + " lines");
  return records;
}

void parseNodeLines2(const LinePiece& piece, const FileContext& file, FileNodes& nodes) {
  Scanner s(file.base, piece.begin, piece.end);
  for (std::size_t i = piece.first; !s.atEnd(); ++i) {
    nodes.tag[i] = s.integerIn("node tag", 1, MAX_TAG);
    double* x = &nodes.xyz[3 * i];
    x[0] = s.real("x coordinate");
    x[1] = s.real("y coordinate");
    x[2] = s.real("z coordinate");
    s.endLine("the node coordinates");
  }
}

void parseNodeRecords2(const char* records, std::size_t count, std::size_t first, const FileContext& file,
                       FileNodes& nodes) {
  for (std::size_t k = 0; k < count; ++k) {
    const char* p = records + k * NODE2_BYTES;
    const std::size_t i = first + k;
    const std::int32_t tag = load<std::int32_t>(p, file.swap);
    if (tag < 1) failAt(static_cast<std::size_t>(p - file.base), "node tag must be at least 1, not " + std::to_string(tag));
    nodes.tag[i] = tag;
    for (int d = 0; d < 3; ++d) {
      const double x = load<double>(p + 4 + 8 * d, file.swap);
      if (!std::isfinite(x))
        failAt(static_cast<std::size_t>(p + 4 + 8 * d - file.base),
               "coordinate of node " + std::to_string(tag) + " is not finite");
      nodes.xyz[3 * i + d] = x;
    }
  }
}

void parseElementLines2(const std::vector<LinePiece>& pieces, const FileContext& file, const NodeIndex& index,
                        FileElements& el) {
  std::vector<Buffer<std::int32_t>> pieceNodes(pieces.size());
  runTasks(pieces.size(), [&](std::size_t t) { parseElementLines(pieces[t], file, index, el, pieceNodes[t]); });

  // Node counts to offsets, then each piece's nodes into place.
  el.offset[0] = 0;
  for (std::size_t e = 0; e < el.size(); ++e) el.offset[e + 1] += el.offset[e];
  el.nodes.resize(static_cast<std::size_t>(el.offset.back()));
#pragma omp parallel for schedule(dynamic, 1) if (pieces.size() > 1)
  for (std::int64_t t = 0; t < static_cast<std::int64_t>(pieces.size()); ++t) {
    const Buffer<std::int32_t>& from = pieceNodes[static_cast<std::size_t>(t)];
    std::copy(from.begin(), from.end(), el.nodes.begin() + el.offset[pieces[static_cast<std::size_t>(t)].first]);
  }
}

BinaryRun2 readBinaryRun2(Scanner& s, const FileContext& file, std::size_t left, std::size_t declared) {
  const bool swap = file.swap;
  const char* header = s.pos();
  s.need(12, "an element header");
  const std::int32_t type = load<std::int32_t>(header, swap);
  const std::int32_t run = load<std::int32_t>(header + 4, swap);
  const std::int32_t ntags = load<std::int32_t>(header + 8, swap);
  s.advance(12);
  const ElementKind* kind = supportedKind(type);
  if (!kind) failUnsupportedType(s.offsetOf(header), s.remaining() >= 4 ? load<std::int32_t>(s.pos(), swap) : 0, type);
  if (run < 1 || static_cast<std::size_t>(run) > left)
    failAt(s.offsetOf(header + 4), "element header declares " + std::to_string(run) + " elements, but " +
                                       std::to_string(left) + " remain of the " + std::to_string(declared));
  if (ntags < 0 || static_cast<std::size_t>(ntags) > s.remaining() / 4)
    failAt(s.offsetOf(header + 8), "element header declares " + std::to_string(ntags) + " tags");
  const std::size_t stride = 4 * (1 + static_cast<std::size_t>(ntags) + static_cast<std::size_t>(kind->meshNpe));
  if (static_cast<std::size_t>(run) > s.remaining() / stride)
    s.need(static_cast<std::size_t>(run) * stride, "a run of elements");
  return {kind, type, static_cast<std::size_t>(run), static_cast<std::size_t>(ntags), stride};
}

void parseElementRecord2(const char* p, const BinaryRun2& run, const FileContext& file, const NodeIndex& index,
                         FileElements& el, std::size_t e, std::int32_t* out) {
  const bool swap = file.swap;
  const auto offsetOf = [&](const char* q) { return static_cast<std::size_t>(q - file.base); };
  const std::int32_t tag = load<std::int32_t>(p, swap);
  if (tag < 1) failAt(offsetOf(p), "element tag must be at least 1, not " + std::to_string(tag));
  const std::int32_t physical = run.ntags > 0 ? load<std::int32_t>(p + 4, swap) : 0;
  if (physical < 0) failAt(offsetOf(p + 4), "physical tag must be at least 0, not " + std::to_string(physical));
  const char* refs = p + 4 * (1 + run.ntags);
  for (int j = 0; j < run.kind->meshNpe; ++j)
    out[j] = resolveNode(index, load<std::int32_t>(refs + 4 * j, swap), tag, offsetOf(refs + 4 * j));
  el.code[e] = static_cast<std::uint8_t>(run.type);
  el.tag[e] = tag;
  el.physical[e] = physical;
  el.entity[e] = run.ntags > 1 ? load<std::int32_t>(p + 8, swap) : 0;
}

void readNodes2(Scanner& s, const FileContext& file, std::size_t sectionAt, FileNodes& nodes) {
  s.skipBlanks();
  const std::size_t countAt = s.offset();
  const std::int64_t n = s.integerIn("node count", 0, MAX_NODES);
  s.endLine("the node count");
  if (file.binary)
    readBinaryNodes(s, file, countAt, n, nodes);
  else
    readTextNodes(s, file, sectionAt, n, nodes);
}

void readElements2(Scanner& s, const FileContext& file, std::size_t sectionAt, const NodeIndex& index,
                   FileElements& elements) {
  elements.copiesPerGroup = true;
  s.skipBlanks();
  const std::size_t countAt = s.offset();
  const std::int64_t m = s.integerIn("element count", 0, MAX_TAG);
  s.endLine("the element count");
  if (file.binary)
    readBinaryElements(s, file, countAt, m, index, elements);
  else
    readTextElements(s, file, sectionAt, m, index, elements);
}

}  // namespace thermal::msh
