#include "petsc/ParallelRead.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <exception>
#include <iterator>
#include <memory>
#include <queue>

#include "ElementKind.h"
#include "core/PhaseClock.h"
#include "fem/CellCheck.h"
#include "linalg/RadixSort.h"
#include "mesh/MappedFile.h"
#include "mesh/MshByteRange.h"
#include "mesh/MshRecords.h"
#include "mesh/MshScan.h"
#include "petsc/Collective.h"
#include "petsc/Exchange.h"
#include "petsc/MeshParts.h"
#include "petsc/Partition.h"
#include "petsc/PetscHandle.h"

namespace thermal {
namespace {

// The first global index of each rank's items, then the total.
std::vector<std::int64_t> startsOf(MPI_Comm comm, std::int64_t mine) {
  std::vector<std::int64_t> counts(static_cast<std::size_t>(sizeOf(comm)));
  MPI_Allgather(&mine, 1, MPI_INT64_T, counts.data(), 1, MPI_INT64_T, comm);
  std::vector<std::int64_t> starts(counts.size() + 1, 0);
  for (std::size_t r = 0; r < counts.size(); ++r) starts[r + 1] = starts[r] + counts[r];
  return starts;
}

int holderOf(const std::vector<std::int64_t>& starts, std::int64_t index) {
  return static_cast<int>(std::upper_bound(starts.begin(), starts.end(), index) - starts.begin()) - 1;
}

// The rank that keeps a node tag: its place in the declared tag range.
struct Directory {
  std::int64_t base, count;
  int size;
  bool holds(std::int64_t tag) const { return tag >= base && tag - base < count; }
  int of(std::int64_t tag) const {
    return static_cast<int>(static_cast<unsigned __int128>(tag - base) * static_cast<unsigned>(size) /
                            static_cast<std::uint64_t>(count));
  }
};

double maxOver(MPI_Comm comm, double value) {
  double most = 0;
  MPI_Allreduce(&value, &most, 1, MPI_DOUBLE, MPI_MAX, comm);
  return most;
}

// --- reading the shares --------------------------------------------------------

// The newline counts of every block of the file, each rank counting its own.
std::vector<std::size_t> gatherNewlines(MPI_Comm comm, const MshShareReader& reader) {
  const int rank = rankOf(comm), size = sizeOf(comm);
  const std::size_t blocks = reader.lineBlocks();
  const auto at = [&](int r) { return blocks * static_cast<std::size_t>(r) / static_cast<std::size_t>(size); };
  const std::vector<std::size_t> mine = reader.newlinesInBlocks(at(rank), at(rank + 1));
  const std::vector<std::uint64_t> sent(mine.begin(), mine.end());
  std::vector<int> counts(static_cast<std::size_t>(size)), starts(static_cast<std::size_t>(size));
  for (int r = 0; r < size; ++r) {
    counts[static_cast<std::size_t>(r)] = static_cast<int>(at(r + 1) - at(r));
    starts[static_cast<std::size_t>(r)] = static_cast<int>(at(r));
  }
  std::vector<std::uint64_t> all(blocks);
  MPI_Allgatherv(sent.data(), static_cast<int>(sent.size()), MPI_UINT64_T, all.data(), counts.data(), starts.data(),
                 MPI_UINT64_T, comm);
  return std::vector<std::size_t>(all.begin(), all.end());
}

// The highest dimension of the elements in a physical group over all
// shares; fails on every rank as the single process does when there is none.
int domainDimension(MPI_Comm comm, const MshShareReader& reader) {
  int dims[3] = {reader.groupedDimension(), reader.topDimension(), reader.holdsElements() ? 1 : 0};
  MPI_Allreduce(MPI_IN_PLACE, dims, 3, MPI_INT, MPI_MAX, comm);
  together(comm, [&] {
    if (dims[0] < 0) reader.failUngrouped(dims[1], dims[2] != 0);
  });
  return dims[0];
}

// The rank that keeps each node tag: by its place in the range $Nodes
// declares, or else in the range of the tags of all shares.
Directory directoryOf(MPI_Comm comm, const MshShareReader& reader, const MeshShare& share) {
  const int size = sizeOf(comm);
  if (reader.declaresTagRange()) return {share.tagBase, std::max<std::int64_t>(share.tagCount, 1), size};
  std::int64_t range[2] = {INT64_MAX, INT64_MAX};  // the lowest tag, minus the highest
  for (const std::int64_t tag : share.nodeTag) {
    range[0] = std::min(range[0], tag);
    range[1] = std::min(range[1], -tag);
  }
  MPI_Allreduce(MPI_IN_PLACE, range, 2, MPI_INT64_T, MPI_MIN, comm);
  if (range[0] > -range[1]) return {1, 1, size};
  return {range[0], -range[1] - range[0] + 1, size};
}

// --- the node directory --------------------------------------------------------

struct NodeRecord {
  std::int64_t tag;
  std::int64_t index;  // in file order over all shares
  double x[3];
};

// The directory's nodes, by ascending tag.
struct DirectoryNodes {
  std::vector<std::int64_t> tag;
  std::vector<double> xyz;
};

// Sends every node of the share to its directory rank; fails on a tag out
// of the declared range or listed twice (at its first repetition).
DirectoryNodes fileNodes(MPI_Comm comm, const MshShareReader& reader, MeshShare& share, const Directory& dir) {
  const std::size_t n = share.nodeTag.size();
  together(comm, [&] {
    for (std::size_t i = 0; i < n; ++i)
      if (share.nodeTag[i] < dir.base || share.nodeTag[i] - dir.base >= dir.count)
        throw reader.nodeOutOfRange(i, share.nodeTag[i]);
  });
  const std::vector<std::int64_t> starts = startsOf(comm, static_cast<std::int64_t>(n));
  const std::int64_t first = starts[static_cast<std::size_t>(rankOf(comm))];
  std::vector<std::vector<NodeRecord>> out(static_cast<std::size_t>(dir.size));
  for (std::size_t i = 0; i < n; ++i) {
    const double* x = &share.xyz[3 * i];
    out[static_cast<std::size_t>(dir.of(share.nodeTag[i]))].push_back(
        {share.nodeTag[i], first + static_cast<std::int64_t>(i), {x[0], x[1], x[2]}});
  }
  const std::vector<std::int64_t> tags = std::move(share.nodeTag);
  share.xyz = {};
  std::vector<NodeRecord> all;
  for (const std::vector<NodeRecord>& got : exchangeValues(comm, out)) all.insert(all.end(), got.begin(), got.end());
  out = {};
  std::sort(all.begin(), all.end(),
            [](const NodeRecord& a, const NodeRecord& b) { return a.tag != b.tag ? a.tag < b.tag : a.index < b.index; });

  // Repeated tags back to the ranks that read them.
  std::vector<std::vector<std::int64_t>> repeats(static_cast<std::size_t>(dir.size));
  DirectoryNodes kept;
  for (std::size_t k = 0; k < all.size(); ++k) {
    if (k > 0 && all[k].tag == all[k - 1].tag) {
      repeats[static_cast<std::size_t>(holderOf(starts, all[k].index))].push_back(all[k].index);
      continue;
    }
    kept.tag.push_back(all[k].tag);
    kept.xyz.insert(kept.xyz.end(), all[k].x, all[k].x + 3);
  }
  std::int64_t firstRepeat = -1;
  for (const std::vector<std::int64_t>& got : exchangeValues(comm, repeats))
    for (const std::int64_t index : got)
      if (firstRepeat < 0 || index < firstRepeat) firstRepeat = index;
  together(comm, [&] {
    if (firstRepeat >= 0) {
      const std::size_t i = static_cast<std::size_t>(firstRepeat - first);
      throw reader.repeatedNode(i, tags[i]);
    }
  });
  return kept;
}

// --- the dual graph ------------------------------------------------------------

std::array<const KindFacets*, 256> facetTables() {
  std::array<const KindFacets*, 256> t{};
  for (int k = 0; k < N_ELEMENT_KINDS; ++k) t[static_cast<std::size_t>(ELEMENT_KINDS[k].code)] = ELEMENT_KINDS[k].facets;
  return t;
}

struct FacetRecord {
  std::int32_t corner[4];  // ascending, INT_MAX past the facet's corners
  std::int64_t cell;       // global cell number
};

bool sameFacet(const FacetRecord& a, const FacetRecord& b) { return std::equal(a.corner, a.corner + 4, b.corner); }

int facetHome(const FacetRecord& f, int size) {
  std::uint64_t h = 0x9e3779b97f4a7c15ull;
  for (const std::int32_t c : f.corner) {
    h ^= static_cast<std::uint32_t>(c);
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 31;
  }
  return static_cast<int>(h % static_cast<std::uint64_t>(size));
}

bool facetLess(const FacetRecord& a, const FacetRecord& b) {
  for (int k = 0; k < 4; ++k)
    if (a.corner[k] != b.corner[k]) return a.corner[k] < b.corner[k];
  return a.cell < b.cell;
}

// Calls pair(i, j) for every two records of different cells of one facet
// in the sorted records, and single(i) for a facet met once.
template <class Pair, class Single>
void forFacetRuns(const std::vector<FacetRecord>& sorted, Pair&& pair, Single&& single) {
  for (std::size_t a = 0; a < sorted.size();) {
    std::size_t b = a + 1;
    while (b < sorted.size() && sameFacet(sorted[a], sorted[b])) ++b;
    if (b - a == 1) single(a);
    for (std::size_t i = a; i < b; ++i)
      for (std::size_t j = a; j < b; ++j)
        if (i != j && sorted[i].cell != sorted[j].cell) pair(i, j);
    a = b;
  }
}

// The neighbours of each own cell (cells sharing a facet), in compressed
// rows of global cell numbers. The facets of the own cells meet here first;
// a facet met once goes to a rank chosen by its corners, to meet the cell
// of another rank that has it.
CellGraph dualGraph(MPI_Comm comm, const ElementList& cells, const std::vector<std::int64_t>& cellStarts) {
  const int rank = rankOf(comm), size = sizeOf(comm);
  const std::int64_t first = cellStarts[static_cast<std::size_t>(rank)];
  const std::array<const KindFacets*, 256> tables = facetTables();
  std::vector<FacetRecord> own;
  for (std::size_t c = 0; c < cells.size(); ++c) {
    const std::int32_t* v = cells.nodesOf(c);
    const KindFacets& f = *tables[cells.code[c]];
    for (int k = 0; k < f.count; ++k) {
      FacetRecord r{{INT_MAX, INT_MAX, INT_MAX, INT_MAX}, first + static_cast<std::int64_t>(c)};
      for (int a = 0; a < f.size[k] && a < 4; ++a) r.corner[a] = v[f.corner[k][a]];
      std::sort(std::begin(r.corner), std::end(r.corner));
      own.push_back(r);
    }
  }
  std::sort(own.begin(), own.end(), facetLess);
  std::vector<std::pair<std::int64_t, std::int64_t>> links;  // own cell, neighbour
  std::vector<std::vector<FacetRecord>> out(static_cast<std::size_t>(size));
  forFacetRuns(
      own, [&](std::size_t i, std::size_t j) { links.push_back({own[i].cell - first, own[j].cell}); },
      [&](std::size_t i) { out[static_cast<std::size_t>(facetHome(own[i], size))].push_back(own[i]); });
  own = {};

  std::vector<FacetRecord> met;
  for (const std::vector<FacetRecord>& got : exchangeValues(comm, out)) met.insert(met.end(), got.begin(), got.end());
  out = {};
  std::sort(met.begin(), met.end(), facetLess);
  std::vector<std::vector<std::int64_t>> pairs(static_cast<std::size_t>(size));  // cell, neighbour
  forFacetRuns(
      met,
      [&](std::size_t i, std::size_t j) {
        std::vector<std::int64_t>& to = pairs[static_cast<std::size_t>(holderOf(cellStarts, met[i].cell))];
        to.push_back(met[i].cell);
        to.push_back(met[j].cell);
      },
      [](std::size_t) {});
  met = {};
  for (const std::vector<std::int64_t>& got : exchangeValues(comm, pairs))
    for (std::size_t k = 0; k + 1 < got.size(); k += 2) links.push_back({got[k] - first, got[k + 1]});
  std::sort(links.begin(), links.end());
  links.erase(std::unique(links.begin(), links.end()), links.end());

  CellGraph graph;
  graph.start.assign(cells.size() + 1, 0);
  for (const auto& link : links) ++graph.start[static_cast<std::size_t>(link.first) + 1];
  for (std::size_t c = 0; c < cells.size(); ++c) graph.start[c + 1] += graph.start[c];
  graph.adjacency.resize(links.size());
  for (std::size_t k = 0; k < links.size(); ++k) graph.adjacency[k] = static_cast<std::int32_t>(links[k].second);
  return graph;
}

// --- the parallel partition ----------------------------------------------------

// The partitioners that split a distributed graph, the first PETSc has
// first.
const char* const PARALLEL_PARTITIONERS[] = {MATPARTITIONINGPTSCOTCH, MATPARTITIONINGPARMETIS};

// The rank each own cell goes to. Without a parallel partitioner in PETSc
// the cells stay with the rank that read them (file order).
std::vector<int> partitionGraph(MPI_Comm comm, const CellGraph& graph, std::int64_t globalCells, std::string& method) {
  const int size = sizeOf(comm);
  const std::size_t n = graph.start.size() - 1;
  std::vector<int> part(n, rankOf(comm));
  if (size == 1) {
    method = "none";
    return part;
  }
  GraphPartitioner partitioner(comm, graph, globalCells, size);
  bool found = false;
  for (const char* type : PARALLEL_PARTITIONERS)
    if (!found && partitioner.tryType(type)) found = true;
  if (!found) {
    method = "the file's order (PETSc has neither PT-Scotch nor ParMETIS)";
    return part;
  }
  return partitioner.apply(method);
}

// --- the nodes of the share's elements -----------------------------------------

// The share's elements with their nodes, as a mesh of local indices, with
// what the node lookup leaves for its second round (lowestNodeParts).
struct LocalShare {
  Mesh mesh;
  std::vector<int> home;  // the directory rank asked for each node (-1: its tag is out of range)
  // the directory's side: for each asking rank, the directory's node of
  // each of its asks (-1: none), and the directory's node count
  std::vector<std::vector<std::ptrdiff_t>> where;
  std::size_t kept = 0;
};

struct NodeAnswer {
  double x[3];
  std::int32_t found;
};

LocalShare shareWithNodes(MPI_Comm comm, const MshShareReader& reader, MeshShare& share, const DirectoryNodes& kept,
                          const Directory& dir) {
  const int size = sizeOf(comm);
  Mesh& el = share.elements;
  // 1. The distinct nodes of the elements: the node entries sorted by node
  //    (sorting, not searching, keeps this to a few passes over memory),
  //    each as its node above its place in one word, by a radix sort over
  //    the bits of the nodes' range.
  const std::int64_t cellEntries = static_cast<std::int64_t>(el.cells.nodes.size());
  const std::int64_t entries = cellEntries + static_cast<std::int64_t>(el.pieces.nodes.size());
  const auto idAt = [&](std::int64_t at) {
    return at < cellEntries ? el.cells.nodes[static_cast<std::size_t>(at)]
                            : el.pieces.nodes[static_cast<std::size_t>(at - cellEntries)];
  };
  std::int32_t lowId = INT32_MAX, highId = INT32_MIN;
  for (std::int64_t at = 0; at < entries; ++at) {
    lowId = std::min(lowId, idAt(at));
    highId = std::max(highId, idAt(at));
  }
  const int atBits = bitsFor(entries);
  const int idBits = entries == 0 ? 1 : bitsFor(static_cast<std::int64_t>(highId) - lowId + 1);
  together(comm, [&] {
    if (atBits + idBits > 64)
      throw InputError(el.file, 0, "a rank's share holds more than 2^32 node entries of elements: run on more processes");
  });
  std::vector<std::uint64_t> refs(static_cast<std::size_t>(entries));
  for (std::int64_t at = 0; at < entries; ++at)
    refs[static_cast<std::size_t>(at)] =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(idAt(at)) - lowId) << atBits | static_cast<std::uint64_t>(at);
  radixSort(refs, idBits, [atBits](std::uint64_t r) { return r >> atBits; });
  const std::uint64_t atMask = (std::uint64_t{1} << atBits) - 1;
  const auto refId = [&](std::uint64_t r) { return static_cast<std::int32_t>(static_cast<std::int64_t>(r >> atBits) + lowId); };
  std::vector<std::int32_t> used;
  for (const std::uint64_t r : refs)
    if (used.empty() || used.back() != refId(r)) used.push_back(refId(r));

  // 2. Asked of the directory.
  LocalShare local;
  local.home.resize(used.size(), -1);
  std::vector<std::vector<std::int64_t>> asks(static_cast<std::size_t>(size));
  for (std::size_t i = 0; i < used.size(); ++i) {
    const std::int64_t tag = share.tagBase + used[i];
    if (!dir.holds(tag)) continue;
    local.home[i] = dir.of(tag);
    asks[static_cast<std::size_t>(local.home[i])].push_back(tag);
  }
  const std::vector<std::vector<std::int64_t>> asked = exchangeValues(comm, asks);
  asks = {};
  // Each asker's tags ascend: one walk along the directory's tags each.
  local.where.resize(asked.size());
  local.kept = kept.tag.size();
  std::vector<std::vector<NodeAnswer>> answers(asked.size());
  for (std::size_t r = 0; r < asked.size(); ++r) {
    std::size_t j = 0;
    local.where[r].reserve(asked[r].size());
    answers[r].reserve(asked[r].size());
    for (const std::int64_t tag : asked[r]) {
      while (j < kept.tag.size() && kept.tag[j] < tag) ++j;
      const bool found = j < kept.tag.size() && kept.tag[j] == tag;
      local.where[r].push_back(found ? static_cast<std::ptrdiff_t>(j) : -1);
      NodeAnswer ans{{0, 0, 0}, found};
      if (found) std::copy_n(&kept.xyz[3 * j], 3, ans.x);
      answers[r].push_back(ans);
    }
  }
  const std::vector<std::vector<NodeAnswer>> got = exchangeValues(comm, answers);
  answers = {};

  // 3. The share's mesh over its nodes.
  local.mesh.file = el.file;
  local.mesh.dim = el.dim;
  local.mesh.nodeTag.resize(used.size());
  local.mesh.xyz.resize(3 * used.size());
  std::vector<std::size_t> next(static_cast<std::size_t>(size), 0);
  std::int64_t missing = -1;
  for (std::size_t i = 0; i < used.size(); ++i) {
    const std::int64_t tag = share.tagBase + used[i];
    local.mesh.nodeTag[i] = tag;
    if (local.home[i] < 0) {  // a tag outside the directory's range
      if (missing < 0) missing = tag;
      continue;
    }
    const std::size_t d = static_cast<std::size_t>(local.home[i]);
    const NodeAnswer& a = got[d].at(next[d]++);
    if (!a.found && missing < 0) missing = tag;
    std::copy_n(a.x, 3, &local.mesh.xyz[3 * i]);
  }
  together(comm, [&] {
    if (missing < 0) return;
    const std::int32_t id = static_cast<std::int32_t>(missing - share.tagBase);
    for (const ElementList* list : {&el.cells, &el.pieces})
      for (std::size_t e = 0; e < list->size(); ++e)
        if (std::count(list->nodesOf(e), list->nodesOf(e) + list->nodeCount(e), id))
          throw reader.missingNode(list->tag[e], missing);
  });
  // the entries as local node indices, in the order of the sorted entries
  std::int32_t index = -1;
  for (std::size_t k = 0; k < refs.size(); ++k) {
    if (k == 0 || (refs[k] >> atBits) != (refs[k - 1] >> atBits)) ++index;
    const std::int64_t at = static_cast<std::int64_t>(refs[k] & atMask);
    (at < cellEntries ? el.cells.nodes[static_cast<std::size_t>(at)]
                      : el.pieces.nodes[static_cast<std::size_t>(at - cellEntries)]) = index;
  }
  local.mesh.cells = std::move(el.cells);
  local.mesh.pieces = std::move(el.pieces);
  return local;
}

// The lowest new rank of a cell at each node of the share, over the cells
// of every share (INT_MAX: none): each rank sends the lowest of its own
// cells' to the node's directory rank, in the order of its asks, and gets
// the lowest of all back.
std::vector<std::int32_t> lowestNodeParts(MPI_Comm comm, const LocalShare& local, const std::vector<int>& cellPart) {
  const int size = sizeOf(comm);
  const Mesh& mesh = local.mesh;
  std::vector<std::int32_t> lowest(mesh.nodeCount(), INT_MAX);
  for (std::size_t c = 0; c < mesh.cells.size(); ++c)
    for (std::int64_t k = mesh.cells.offset[c]; k < mesh.cells.offset[c + 1]; ++k) {
      std::int32_t& at = lowest[static_cast<std::size_t>(mesh.cells.nodes[static_cast<std::size_t>(k)])];
      at = std::min(at, static_cast<std::int32_t>(cellPart[c]));
    }
  std::vector<std::vector<std::int32_t>> sent(static_cast<std::size_t>(size));
  for (std::size_t i = 0; i < lowest.size(); ++i)
    if (local.home[i] >= 0) sent[static_cast<std::size_t>(local.home[i])].push_back(lowest[i]);
  const std::vector<std::vector<std::int32_t>> heard = exchangeValues(comm, sent);
  std::vector<std::int32_t> kept(local.kept, INT_MAX);
  for (std::size_t r = 0; r < heard.size(); ++r)
    for (std::size_t k = 0; k < heard[r].size(); ++k)
      if (const std::ptrdiff_t i = local.where[r][k]; i >= 0)
        kept[static_cast<std::size_t>(i)] = std::min(kept[static_cast<std::size_t>(i)], heard[r][k]);
  for (std::size_t r = 0; r < heard.size(); ++r) {
    sent[r].clear();
    for (const std::ptrdiff_t i : local.where[r]) sent[r].push_back(i >= 0 ? kept[static_cast<std::size_t>(i)] : INT_MAX);
  }
  const std::vector<std::vector<std::int32_t>> got = exchangeValues(comm, sent);
  std::vector<std::size_t> next(static_cast<std::size_t>(size), 0);
  for (std::size_t i = 0; i < lowest.size(); ++i) {
    const int d = local.home[i];
    lowest[i] = d < 0 ? INT_MAX : got[static_cast<std::size_t>(d)][next[static_cast<std::size_t>(d)]++];
  }
  return lowest;
}

// --- the move to the new ranks ---------------------------------------------------

std::vector<std::vector<std::int64_t>> bucket(const std::vector<int>& part, int parts) {
  std::vector<std::vector<std::int64_t>> b(static_cast<std::size_t>(parts));
  for (std::size_t e = 0; e < part.size(); ++e) b[static_cast<std::size_t>(part[e])].push_back(static_cast<std::int64_t>(e));
  return b;
}

// The parts received, by source rank (so in file order), and the rank's
// own part (kept here, not packed), merged; nodes by ascending tag. Each
// part's nodes ascend by tag already (extractElements keeps the share's
// order, which is the tags'): their union is a merge.
Mesh mergeParts(const std::vector<Bytes>& received, Mesh&& own, int rank) {
  std::vector<Mesh> parts;
  for (std::size_t s = 0; s < received.size(); ++s) {
    if (static_cast<int>(s) == rank) {
      parts.push_back(std::move(own));
      continue;
    }
    if (received[s].empty()) continue;
    Unpacker in(received[s]);
    parts.push_back(unpackMesh(in));
  }
  // the merge, by a heap of the next node of each part: each part's map
  // from its nodes to the merged ones
  Mesh merged;
  std::vector<std::vector<std::int32_t>> map(parts.size());
  using Next = std::pair<std::int64_t, std::size_t>;  // tag, part
  std::priority_queue<Next, std::vector<Next>, std::greater<Next>> heads;
  std::vector<std::size_t> at(parts.size(), 0);
  std::size_t total = 0;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    map[p].resize(parts[p].nodeCount());
    total += parts[p].nodeCount();
    if (parts[p].nodeCount() > 0) heads.push({parts[p].nodeTag[0], p});
  }
  merged.nodeTag.reserve(total);
  merged.xyz.reserve(3 * total);
  while (!heads.empty()) {
    const auto [tag, p] = heads.top();
    heads.pop();
    if (merged.nodeTag.empty() || merged.nodeTag.back() != tag) {
      merged.nodeTag.push_back(tag);
      merged.xyz.insert(merged.xyz.end(), parts[p].point(at[p]), parts[p].point(at[p]) + 3);
    }
    map[p][at[p]] = static_cast<std::int32_t>(merged.nodeTag.size() - 1);
    if (++at[p] < parts[p].nodeCount()) heads.push({parts[p].nodeTag[at[p]], p});
  }
  merged.cells.offset.push_back(0);
  merged.pieces.offset.push_back(0);
  for (std::size_t p = 0; p < parts.size(); ++p) {
    appendElements(parts[p].cells, map[p], merged.cells);
    appendElements(parts[p].pieces, map[p], merged.pieces);
  }
  return merged;
}

}  // namespace

void checkOneOrderOverRanks(MPI_Comm comm, const ElementList& cells, const std::string& path) {
  // the first cell of each order, as code and tag, in the rank's order
  // (code 0: none)
  std::int64_t firsts[4] = {0, 0, 0, 0};
  bool seen[3] = {false, false, false};
  int found = 0;
  for (std::size_t c = 0; c < cells.size() && found < 2; ++c) {
    const int order = findElementKind(cells.code[c])->order;
    if (order < 1 || seen[order]) continue;
    seen[order] = true;
    firsts[2 * found] = cells.code[c];
    firsts[2 * found + 1] = cells.tag[c];
    ++found;
  }
  std::vector<std::int64_t> all(4 * static_cast<std::size_t>(sizeOf(comm)));
  MPI_Allgather(firsts, 4, MPI_INT64_T, all.data(), 4, MPI_INT64_T, comm);
  ElementList list;
  for (std::size_t k = 0; k < all.size(); k += 2)
    if (all[k] != 0) {
      list.code.push_back(static_cast<std::uint8_t>(all[k]));
      list.tag.push_back(all[k + 1]);
    }
  together(comm, [&] {
    try {
      msh::checkOneOrder(list);
    } catch (const msh::ParseFailure& f) {
      throw InputError(path, 0, f.text);
    }
  });
}

bool readInShares(MPI_Comm comm, const std::string& path, CellSplit split, OwnPart& result) {
  const int rank = rankOf(comm), size = sizeOf(comm);
  const double start = secondsNow();
  std::unique_ptr<MappedFile> file;
  std::unique_ptr<MshShareReader> reader;
  int suitable = 0;
  together(comm, [&] {
    file = std::make_unique<MappedFile>(path);
    reader = file->checked([&] { return std::make_unique<MshShareReader>(file->data(), file->size(), path); });
    suitable = reader->readsInShares() ? 1 : 0;
  });
  MPI_Allreduce(MPI_IN_PLACE, &suitable, 1, MPI_INT, MPI_MIN, comm);
  if (!suitable) return false;

  const std::vector<std::size_t> newlines = reader->binary() ? std::vector<std::size_t>() : gatherNewlines(comm, *reader);
  // A share that finds the tags too wide has the file read whole, whatever
  // the others met meanwhile.
  int read = 1;
  std::exception_ptr failure;
  try {
    read = file->checked([&] { return reader->read(rank, size, newlines); }) ? 1 : 0;
  } catch (...) {
    failure = std::current_exception();
  }
  MPI_Allreduce(MPI_IN_PLACE, &read, 1, MPI_INT, MPI_MIN, comm);
  if (!read) return false;
  together(comm, [&] {
    if (failure) std::rethrow_exception(failure);
  });
  const int dim = domainDimension(comm, *reader);
  MeshShare share;
  together(comm, [&] { share = reader->take(dim); });
  const Directory dir = directoryOf(comm, *reader, share);
  const DirectoryNodes kept = fileNodes(comm, *reader, share, dir);
  checkOneOrderOverRanks(comm, share.elements.cells, path);
  result.readSeconds = maxOver(comm, secondsNow() - start);

  // The partition: of the dual graph before the nodes are fetched (the
  // graph matches facets by file node numbers), or along the curve through
  // the cells' centroids after.
  const double partitionStart = secondsNow();
  const std::vector<std::int64_t> cellStarts = startsOf(comm, static_cast<std::int64_t>(share.elements.cells.size()));
  std::vector<int> cellPart(share.elements.cells.size(), 0);
  double partitionSeconds = 0;
  if (size == 1) {
    result.partitioner = "none";
  } else if (split == CellSplit::Graph) {
    together(comm, [&] {
      cellPart = partitionGraph(comm, dualGraph(comm, share.elements.cells, cellStarts), cellStarts.back(),
                                result.partitioner);
    });
    partitionSeconds = secondsNow() - partitionStart;
  }
  LocalShare local = shareWithNodes(comm, *reader, share, kept, dir);
  if (size > 1 && split == CellSplit::Curve) {
    const double curveStart = secondsNow();
    cellPart = curvePartition(comm, cellCentroids(local.mesh), cellStarts[static_cast<std::size_t>(rank)], size);
    result.partitioner = "a Hilbert curve";
    partitionSeconds = secondsNow() - curveStart;
  }
  result.partitionSeconds = maxOver(comm, partitionSeconds);

  // Cells and pieces with their nodes to their new ranks.
  const std::vector<std::int32_t> nodePart = lowestNodeParts(comm, local, cellPart);
  together(comm, [&] {
    if (local.mesh.cells.size() > 0) checkCells(local.mesh);
  });
  std::vector<int> piecePart(local.mesh.pieces.size(), 0);
  for (std::size_t p = 0; p < piecePart.size(); ++p) {
    const std::int32_t at = nodePart[static_cast<std::size_t>(local.mesh.pieces.nodesOf(p)[0])];
    piecePart[p] = at == INT_MAX ? 0 : at;
  }
  const auto cellsOf = bucket(cellPart, size);
  const auto piecesOf = bucket(piecePart, size);
  std::vector<Bytes> out(static_cast<std::size_t>(size));
  std::vector<std::int32_t> mark(local.mesh.nodeCount(), -1);
  Mesh own;
  for (int r = 0; r < size; ++r) {
    const std::size_t ur = static_cast<std::size_t>(r);
    if (cellsOf[ur].empty() && piecesOf[ur].empty()) continue;
    if (r == rank) {
      own = extractElements(local.mesh, cellsOf[ur], piecesOf[ur], mark);
      continue;
    }
    Packer p;
    packMesh(extractElements(local.mesh, cellsOf[ur], piecesOf[ur], mark), p);
    out[ur] = p.release();
  }
  local = LocalShare();
  result.mesh = mergeParts(exchangeBytes(comm, out), std::move(own), rank);
  result.mesh.file = path;
  result.mesh.dim = dim;
  result.mesh.groupNames = std::move(share.elements.groupNames);
  result.mesh.warnings = std::move(share.elements.warnings);
  return true;
}

}  // namespace thermal
