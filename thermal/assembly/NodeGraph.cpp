#include "assembly/NodeGraph.h"

#include <omp.h>

#include <algorithm>

#include "assembly/DofMap.h"
#include "assembly/PatternRows.h"
#include "core/LoopFailure.h"
#include "mesh/Mesh.h"

namespace thermal {

namespace {

// Elements ahead whose entries are fetched while one is copied: the
// gathers through the mesh's numbering would otherwise wait on every one.
constexpr std::int64_t kAhead = 32;

// Loops shorter than this run on the calling thread.
constexpr std::int64_t kParallelMin = 16384;

// Element k of the assembly order: its list and its index there.
struct ElementAt {
  const Mesh& mesh;
  const std::vector<std::int32_t>& cellOrder;
  const std::vector<std::int32_t>& pieces;

  const ElementList& list(std::size_t k, std::size_t& e) const {
    if (k < cellOrder.size()) {
      e = static_cast<std::size_t>(cellOrder[k]);
      return mesh.cells;
    }
    k -= cellOrder.size();
    if (k < pieces.size()) {
      e = static_cast<std::size_t>(pieces[k]);
      return mesh.pieces;
    }
    e = k - pieces.size();
    return mesh.contacts;
  }
  const std::int64_t* offsetOf(std::size_t k) const {
    std::size_t e;
    return list(k, e).offset.data() + e;
  }
  const std::int32_t* nodesOf(std::size_t k) const {
    std::size_t e;
    return list(k, e).nodesOf(e);
  }
};

// The elements of every row: start (rows + 1 offsets) into of. The order
// inside a row's list depends on the threads; the patterns made from it
// do not.
struct RowElements {
  std::vector<std::int64_t> start;
  std::vector<std::int32_t> of;
};

// Calls visit(k, row) for every entry of every element that is a row, in
// parallel over the elements when there are many.
template <class Visit>
void forEachElementRow(const AssemblyElements& er, Visit visit) {
  const std::int64_t count = static_cast<std::int64_t>(er.elements());
  const std::int32_t* rows = er.nodes.data();
  const std::int64_t* at = er.start.data();
#pragma omp parallel for schedule(static) if (count > kParallelMin)
  for (std::int64_t k = 0; k < count; ++k)
    for (std::int64_t j = at[k]; j < at[k + 1]; ++j)
      if (rows[j] >= 0) visit(k, rows[j]);
}

RowElements rowElements(const AssemblyElements& er, std::int32_t n) {
  RowElements re;
  re.start.assign(static_cast<std::size_t>(n) + 1, 0);
  std::int64_t* start = re.start.data();
  const bool threaded = er.elements() > static_cast<std::size_t>(kParallelMin) && omp_get_max_threads() > 1;
  if (threaded) {
    forEachElementRow(er, [&](std::int64_t, std::int32_t r) {
#pragma omp atomic
      ++start[r + 1];
    });
  } else {
    forEachElementRow(er, [&](std::int64_t, std::int32_t r) { ++start[r + 1]; });
  }
  for (std::int32_t i = 0; i < n; ++i) start[i + 1] += start[i];
  re.of.resize(static_cast<std::size_t>(start[n]));
  std::int32_t* of = re.of.data();
  // filled through start[r] (which so moves to the next row's start), then
  // shifted back
  if (threaded) {
    forEachElementRow(er, [&](std::int64_t k, std::int32_t r) {
      std::int64_t slot;
#pragma omp atomic capture
      slot = start[r]++;
      of[slot] = static_cast<std::int32_t>(k);
    });
  } else {
    forEachElementRow(er, [&](std::int64_t k, std::int32_t r) { of[start[r]++] = static_cast<std::int32_t>(k); });
  }
  for (std::int32_t i = n; i > 0; --i) start[i] = start[i - 1];
  start[0] = 0;
  return re;
}

// Appends to cols the columns of row r, each once and ascending, through
// a bit per column that is set while the row is made and cleared after
// it. Without a branch on the bit: every column is stored and the end
// moves past it only when it is new (whether a column was met before
// follows the mesh, so a branch on it would be mispredicted about half the
// time). Where the columns lie within a few words of bits per column (most
// rows in a locality order), the words are read out in order, which sorts
// and clears them at once; other rows are sorted.
void appendUniqueColumns(std::int32_t r, const AssemblyElements& er, const RowElements& re, std::uint64_t* seen,
                         std::vector<std::int32_t>& cols) {
  const std::size_t begin = cols.size();
  const std::int64_t first = re.start[static_cast<std::size_t>(r)], last = re.start[static_cast<std::size_t>(r) + 1];
  std::size_t bound = 1;
  for (std::int64_t j = first; j < last; ++j) {
    const std::size_t k = static_cast<std::size_t>(re.of[static_cast<std::size_t>(j)]);
    bound += static_cast<std::size_t>(er.start[k + 1] - er.start[k]);
  }
  cols.resize(begin + bound);
  std::int32_t* out = cols.data() + begin;
  out[0] = r;
  seen[r >> 6] |= std::uint64_t{1} << (r & 63);
  std::size_t m = 1;
  std::int32_t lo = r, hi = r;
  const std::int32_t* nodes = er.nodes.data();
  for (std::int64_t j = first; j < last; ++j) {
    const std::size_t k = static_cast<std::size_t>(re.of[static_cast<std::size_t>(j)]);
    for (std::int64_t i = er.start[k]; i < er.start[k + 1]; ++i) {
      const std::int32_t v = nodes[i];
      const std::int32_t c = v < 0 ? r : v;  // a prescribed node: the diagonal again, already met
      std::uint64_t& word = seen[c >> 6];
      const std::uint64_t bit = std::uint64_t{1} << (c & 63);
      out[m] = c;
      m += (word & bit) == 0;
      word |= bit;
      lo = std::min(lo, c);
      hi = std::max(hi, c);
    }
  }
  const std::int32_t loWord = lo >> 6, hiWord = hi >> 6;
  if (static_cast<std::size_t>(hiWord - loWord) <= 4 * m) {
    std::size_t at = 0;
    for (std::int32_t w = loWord; w <= hiWord; ++w) {
      std::uint64_t bits = seen[w];
      seen[w] = 0;
      while (bits != 0) {
        out[at++] = w * 64 + __builtin_ctzll(bits);
        bits &= bits - 1;
      }
    }
  } else {
    sortRow(out, out + m);
    for (std::size_t i = 0; i < m; ++i) seen[out[i] >> 6] &= ~(std::uint64_t{1} << (out[i] & 63));
  }
  cols.resize(begin + m);
}

}  // namespace

AssemblyElements assemblyElements(const Mesh& mesh, const std::vector<std::int32_t>& cellOrder,
                                  const std::vector<std::int32_t>& couplingPieces) {
  const ElementAt at{mesh, cellOrder, couplingPieces};
  const std::int64_t count = static_cast<std::int64_t>(cellOrder.size() + couplingPieces.size() + mesh.contacts.size());
  AssemblyElements out;
  out.start.assign(static_cast<std::size_t>(count) + 1, 0);
  std::int64_t* start = out.start.data();
  // (each prefetch stands in the loop: one in a helper of its own is taken
  // for a call without effect and dropped)
#pragma omp parallel for schedule(static) if (count > kParallelMin)
  for (std::int64_t k = 0; k < count; ++k) {
    if (k + kAhead < count) __builtin_prefetch(at.offsetOf(static_cast<std::size_t>(k + kAhead)));
    std::size_t e;
    start[k + 1] = at.list(static_cast<std::size_t>(k), e).nodeCount(e);
  }
  for (std::int64_t k = 0; k < count; ++k) start[k + 1] += start[k];
  out.nodes.resize(static_cast<std::size_t>(start[count]));
  std::int32_t* nodes = out.nodes.data();
#pragma omp parallel for schedule(static) if (count > kParallelMin)
  for (std::int64_t k = 0; k < count; ++k) {
    if (k + 2 * kAhead < count) __builtin_prefetch(at.offsetOf(static_cast<std::size_t>(k + 2 * kAhead)));
    if (k + kAhead < count) __builtin_prefetch(at.nodesOf(static_cast<std::size_t>(k + kAhead)));
    std::size_t e;
    const ElementList& l = at.list(static_cast<std::size_t>(k), e);
    std::copy_n(l.nodesOf(e), l.nodeCount(e), nodes + start[k]);
  }
  return out;
}

CsrMatrix freeCouplings(AssemblyElements elements, const DofMap& dofs) {
  const std::int32_t n = dofs.freeCount();
  {
    std::int32_t* v = elements.nodes.data();
    const std::int64_t entries = static_cast<std::int64_t>(elements.nodes.size());
#pragma omp parallel for schedule(static) if (entries > kParallelMin)
    for (std::int64_t j = 0; j < entries; ++j) {
      if (j + kAhead < entries) dofs.prefetch(v[j + kAhead]);
      v[j] = dofs.row(v[j]);
    }
  }
  CsrMatrix A;
  A.n = n;
  {
    const RowElements re = rowElements(elements, n);
    // a bit per column for each thread
    const std::size_t words = (static_cast<std::size_t>(n) + 63) / 64;
    std::vector<std::uint64_t> seen(words * static_cast<std::size_t>(omp_get_max_threads()), 0);
    buildPatternRows(
        n,
        [&](std::int32_t r, std::vector<std::int32_t>& cols) {
          std::uint64_t* bits = seen.data() + static_cast<std::size_t>(omp_get_thread_num()) * words;
          appendUniqueColumns(r, elements, re, bits, cols);
        },
        A.rowPtr, A.col, true);
  }
  A.val.assign(A.col.size(), 0.0);
  return A;
}

}  // namespace thermal
