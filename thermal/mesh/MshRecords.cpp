#include "mesh/MshRecords.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

#include "Shape.h"
#include "mesh/MshScan.h"

namespace thermal::msh {

namespace {
constexpr std::size_t BLOCK = 8192;  // nodes or elements per block of the parallel passes
}  // namespace

std::size_t FileNodes::offsetOf(std::size_t i, const char* base, std::size_t size) const {
  const auto after = std::upper_bound(runs.begin(), runs.end(), i,
                                      [](std::size_t n, const Run& r) { return n < r.first; });
  if (after == runs.begin()) return NO_OFFSET;
  const Run& run = *(after - 1);
  if (run.stride != 0) return run.offset + (i - run.first) * run.stride;
  const char* p = base + run.offset;
  const char* end = base + size;
  for (std::size_t k = run.first; k < i && p < end; ++k) {
    const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    p = nl ? static_cast<const char*>(nl) + 1 : end;
  }
  return static_cast<std::size_t>(p - base);
}

NodeIndex::NodeIndex(const std::vector<std::int64_t>& sortedTags) {
  const std::size_t n = sortedTags.size();
  if (n == 0) return;
  first_ = sortedTags.front();
  count_ = n;
  const std::uint64_t range = static_cast<std::uint64_t>(sortedTags.back() - first_) + 1;
  if (range == n) return;
  if (range <= 4 * static_cast<std::uint64_t>(n) + 1024) {
    kind_ = Kind::Table;
    table_.assign(range, -1);
    for (std::size_t i = 0; i < n; ++i)
      table_[static_cast<std::size_t>(sortedTags[i] - first_)] = static_cast<std::int32_t>(i);
    return;
  }
  kind_ = Kind::Search;
  tags_ = &sortedTags;
}

std::int32_t NodeIndex::search(std::int64_t tag) const {
  const auto it = std::lower_bound(tags_->begin(), tags_->end(), tag);
  if (it == tags_->end() || *it != tag) return -1;
  return static_cast<std::int32_t>(it - tags_->begin());
}

namespace {

[[noreturn]] void failRepeatedTag(const FileNodes& nodes, std::size_t i, const char* base, std::size_t size) {
  failAt(nodes.offsetOf(i, base, size), "node tag " + std::to_string(nodes.tag[i]) + " is listed twice");
}

// File indices of the nodes in ascending tag order; fails on a repeated tag
// at its first repetition in file order.
std::vector<std::int32_t> ascendingOrder(const FileNodes& nodes, const char* base, std::size_t size) {
  const std::vector<std::int64_t>& tag = nodes.tag;
  const std::size_t n = tag.size();
  const auto [lo, hi] = std::minmax_element(tag.begin(), tag.end());
  const std::uint64_t range = static_cast<std::uint64_t>(*hi - *lo) + 1;
  std::vector<std::int32_t> order;
  order.reserve(n);
  if (range <= 4 * static_cast<std::uint64_t>(n) + 1024) {
    // A direct table over the tag range: slot of each tag, then a sweep.
    std::vector<std::int32_t> slot(range, -1);
    for (std::size_t i = 0; i < n; ++i) {
      std::int32_t& s = slot[static_cast<std::size_t>(tag[i] - *lo)];
      if (s >= 0) failRepeatedTag(nodes, i, base, size);
      s = static_cast<std::int32_t>(i);
    }
    for (const std::int32_t s : slot)
      if (s >= 0) order.push_back(s);
    return order;
  }
  // Sparse tags: a stable sort keeps repeats in file order, so the second
  // entry of each run of equal tags is a repetition.
  order.resize(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) { return tag[a] < tag[b]; });
  std::size_t firstRepeat = n;
  for (std::size_t k = 0; k + 1 < n; ++k)
    if (tag[order[k]] == tag[order[k + 1]]) firstRepeat = std::min(firstRepeat, static_cast<std::size_t>(order[k + 1]));
  if (firstRepeat < n) failRepeatedTag(nodes, firstRepeat, base, size);
  return order;
}

}  // namespace

void placeNodes(FileNodes&& nodes, const char* base, std::size_t size, Mesh& mesh) {
  const std::size_t n = nodes.tag.size();
  bool ascending = true;
  for (std::size_t i = 1; i < n && ascending; ++i) ascending = nodes.tag[i - 1] < nodes.tag[i];
  if (ascending) {
    mesh.nodeTag = std::move(nodes.tag);
    mesh.xyz = std::move(nodes.xyz);
    return;
  }
  const std::vector<std::int32_t> order = ascendingOrder(nodes, base, size);
  mesh.nodeTag.resize(n);
  mesh.xyz.resize(3 * n);
#pragma omp parallel for schedule(static) if (n > BLOCK)
  for (std::int64_t k = 0; k < static_cast<std::int64_t>(n); ++k) {
    const std::size_t from = static_cast<std::size_t>(order[static_cast<std::size_t>(k)]);
    mesh.nodeTag[static_cast<std::size_t>(k)] = nodes.tag[from];
    for (int d = 0; d < 3; ++d) mesh.xyz[3 * static_cast<std::size_t>(k) + d] = nodes.xyz[3 * from + d];
  }
}

namespace {

const char* const GEO_WORD[4] = {"Point", "Curve", "Surface", "Volume"};

// Dimension of each supported code (-1: unsupported).
std::array<std::int8_t, 256> dimensionsOfCodes() {
  std::array<std::int8_t, 256> dim;
  dim.fill(-1);
  for (int k = 0; k < N_ELEMENT_KINDS; ++k) dim[ELEMENT_KINDS[k].code] = static_cast<std::int8_t>(ELEMENT_KINDS[k].nDim);
  return dim;
}

}  // namespace

void failNoPhysicalGroup(int dim, bool version2) {
  std::string text = "no element belongs to a physical group; add Physical " + std::string(GEO_WORD[dim]) +
                     "(\"domain\") = {...}; to the .geo file";
  if (dim > 0) text += ", and a Physical " + std::string(GEO_WORD[dim - 1]) + " for each boundary with a condition,";
  text += " then mesh again";
  if (version2) text += " (if the .geo file has them: an MSH 2.2 file saved with Mesh.SaveAll = 1 loses them, save it as MSH 4.1)";
  failAt(NO_OFFSET, text);
}

namespace {

// The physical tags of one element.
struct Groups {
  const std::int32_t* tag;
  std::size_t count;
};

class ElementSplit {
public:
  explicit ElementSplit(const FileElements& f) : f_(f), dim_(dimensionsOfCodes()) {}

  Groups groupsOf(std::size_t e) const {
    if (f_.copiesPerGroup) return {&f_.physical[e], f_.physical[e] != 0 ? 1u : 0u};
    const std::vector<std::int32_t>& g = f_.entityGroups[static_cast<std::size_t>(f_.entity[e])];
    return {g.data(), g.size()};
  }
  int dimOf(std::size_t e) const { return dim_[f_.code[e]]; }
  int nodeCount(std::size_t e) const { return static_cast<int>(f_.offset[e + 1] - f_.offset[e]); }

  // MSH 2: element e is the copy, for a further group, of element e - 1.
  bool isCopy(std::size_t e) const {
    if (!f_.copiesPerGroup || e == 0) return false;
    if (f_.code[e] != f_.code[e - 1] || f_.entity[e] != f_.entity[e - 1] || f_.physical[e - 1] == 0) return false;
    return std::equal(f_.nodes.begin() + f_.offset[e], f_.nodes.begin() + f_.offset[e + 1],
                      f_.nodes.begin() + f_.offset[e - 1]);
  }

  // Whether element e is a domain cell, and how many pieces it gives.
  bool isCell(std::size_t e, int domainDim) const {
    return dimOf(e) == domainDim && groupsOf(e).count > 0 && !isCopy(e);
  }
  std::size_t pieceCount(std::size_t e, int domainDim) const {
    return dimOf(e) < domainDim ? groupsOf(e).count : 0;
  }

private:
  const FileElements& f_;
  std::array<std::int8_t, 256> dim_;
};

// Per block of elements: the cells and pieces it gives and their nodes.
struct BlockCount {
  std::size_t cells = 0, cellNodes = 0, pieces = 0, pieceNodes = 0;
};

void appendElement(ElementList& list, std::size_t at, std::size_t nodeAt, const FileElements& f, std::size_t e,
                   std::int32_t group) {
  list.code[at] = f.code[e];
  list.tag[at] = f.tag[e];
  list.group[at] = group;
  std::copy(f.nodes.begin() + f.offset[e], f.nodes.begin() + f.offset[e + 1], list.nodes.begin() + static_cast<std::ptrdiff_t>(nodeAt));
  list.offset[at + 1] = static_cast<std::int64_t>(nodeAt) + (f.offset[e + 1] - f.offset[e]);
}

void resizeList(ElementList& list, std::size_t n, std::size_t nodes) {
  list.code.resize(n);
  list.tag.resize(n);
  list.group.resize(n);
  list.offset.assign(n + 1, 0);
  list.nodes.resize(nodes);
}

}  // namespace

void checkOneOrder(const ElementList& cells) {
  std::array<const ElementKind*, 256> kinds{};
  for (int k = 0; k < N_ELEMENT_KINDS; ++k) kinds[ELEMENT_KINDS[k].code] = &ELEMENT_KINDS[k];
  std::size_t first[3] = {0, 0, 0};
  bool seen[3] = {false, false, false};
  for (std::size_t e = 0; e < cells.size(); ++e) {
    const int order = kinds[cells.code[e]]->order;
    if (seen[order]) continue;
    seen[order] = true;
    first[order] = e;
    if (seen[1] && seen[2]) {
      const std::size_t a = first[1], b = first[2];
      failAt(NO_OFFSET, "the domain mixes element orders: element " + std::to_string(cells.tag[a]) + " (" +
                            kinds[cells.code[a]]->label + ") is of first order, element " +
                            std::to_string(cells.tag[b]) + " (" + kinds[cells.code[b]]->label +
                            ") of second order; mesh every part with the same Mesh.ElementOrder");
    }
  }
}

void buildElementLists(const FileElements& f, Mesh& mesh, int givenDim) {
  const ElementSplit split(f);
  const std::size_t m = f.size();
  if (m == 0 && givenDim < 0) failAt(NO_OFFSET, "the mesh has no elements");

  // Pass 1: the domain dimension, the highest among elements of a group.
  int domainDim = givenDim, topDim = 0;
#pragma omp parallel for reduction(max : domainDim, topDim) schedule(dynamic, BLOCK) if (m > BLOCK)
  for (std::int64_t e = 0; e < static_cast<std::int64_t>(m); ++e) {
    const int d = split.dimOf(static_cast<std::size_t>(e));
    topDim = std::max(topDim, d);
    if (split.groupsOf(static_cast<std::size_t>(e)).count > 0) domainDim = std::max(domainDim, d);
  }
  if (givenDim >= 0) domainDim = givenDim;
  if (domainDim < 0) failNoPhysicalGroup(topDim, f.copiesPerGroup);
  mesh.dim = domainDim;

  // Pass 2: count cells, pieces and their nodes per block.
  const std::size_t blocks = (m + BLOCK - 1) / BLOCK;
  std::vector<BlockCount> count(blocks + 1);
#pragma omp parallel for schedule(dynamic, 1) if (blocks > 1)
  for (std::int64_t b = 0; b < static_cast<std::int64_t>(blocks); ++b) {
    BlockCount c;
    for (std::size_t e = static_cast<std::size_t>(b) * BLOCK, end = std::min(m, e + BLOCK); e < end; ++e) {
      const std::size_t npe = static_cast<std::size_t>(split.nodeCount(e));
      if (split.isCell(e, domainDim)) {
        c.cells += 1;
        c.cellNodes += npe;
      }
      const std::size_t pieces = split.pieceCount(e, domainDim);
      c.pieces += pieces;
      c.pieceNodes += pieces * npe;
    }
    count[static_cast<std::size_t>(b) + 1] = c;
  }

  // Pass 3: prefix sums give each block its first cell, piece and node slots.
  for (std::size_t b = 0; b < blocks; ++b) {
    count[b + 1].cells += count[b].cells;
    count[b + 1].cellNodes += count[b].cellNodes;
    count[b + 1].pieces += count[b].pieces;
    count[b + 1].pieceNodes += count[b].pieceNodes;
  }
  resizeList(mesh.cells, count[blocks].cells, count[blocks].cellNodes);
  resizeList(mesh.pieces, count[blocks].pieces, count[blocks].pieceNodes);

  // Pass 4: fill.
#pragma omp parallel for schedule(dynamic, 1) if (blocks > 1)
  for (std::int64_t b = 0; b < static_cast<std::int64_t>(blocks); ++b) {
    BlockCount at = count[static_cast<std::size_t>(b)];
    for (std::size_t e = static_cast<std::size_t>(b) * BLOCK, end = std::min(m, e + BLOCK); e < end; ++e) {
      const std::size_t npe = static_cast<std::size_t>(split.nodeCount(e));
      const Groups groups = split.groupsOf(e);
      if (split.isCell(e, domainDim)) {
        appendElement(mesh.cells, at.cells++, at.cellNodes, f, e, groups.tag[0]);
        at.cellNodes += npe;
      }
      for (std::size_t g = 0, n = split.pieceCount(e, domainDim); g < n; ++g) {
        appendElement(mesh.pieces, at.pieces++, at.pieceNodes, f, e, groups.tag[g]);
        at.pieceNodes += npe;
      }
    }
  }
  if (givenDim < 0) checkOneOrder(mesh.cells);
}

}  // namespace thermal::msh
