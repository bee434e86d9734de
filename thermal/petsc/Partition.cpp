#include "petsc/Partition.h"

#include <algorithm>
#include <array>
#include <limits>
#include <parallel/algorithm>
#include <stdexcept>
#include <string>

#include "ElementKind.h"
#include "linalg/Ordering.h"
#include "petsc/PetscHandle.h"

#if defined(PETSC_HAVE_PTSCOTCH)
#include <cstdio>
#include <cstdlib>
#include <scotch/scotch.h>
#endif

namespace thermal {
namespace {

// The facet table of every element code (the element-kind table's), looked
// up once.
std::array<const KindFacets*, 256> facetTables() {
  std::array<const KindFacets*, 256> t{};
  for (int k = 0; k < N_ELEMENT_KINDS; ++k) t[static_cast<std::size_t>(ELEMENT_KINDS[k].code)] = ELEMENT_KINDS[k].facets;
  return t;
}

// Node -> cells through corner nodes, in compressed rows.
struct Incidence {
  std::vector<std::int64_t> start;
  std::vector<std::int32_t> cells;
};

Incidence cornerIncidence(const Mesh& mesh, const std::array<const KindFacets*, 256>& tables) {
  auto cornerCount = [&](std::uint8_t code) { return tables[code]->corners; };
  const std::size_t nodes = mesh.nodeCount();
  const ElementList& cells = mesh.cells;
  Incidence inc;
  // Pass 1: count the cells at each node.
  inc.start.assign(nodes + 1, 0);
  for (std::size_t c = 0; c < cells.size(); ++c) {
    const std::int32_t* v = cells.nodesOf(c);
    for (int k = 0, n = cornerCount(cells.code[c]); k < n; ++k) ++inc.start[static_cast<std::size_t>(v[k]) + 1];
  }
  // Pass 2: prefix sum.
  for (std::size_t i = 0; i < nodes; ++i) inc.start[i + 1] += inc.start[i];
  // Pass 3: fill, cells ascending at each node.
  std::vector<std::int64_t> fill(inc.start.begin(), inc.start.end() - 1);
  inc.cells.resize(static_cast<std::size_t>(inc.start[nodes]));
  for (std::size_t c = 0; c < cells.size(); ++c) {
    const std::int32_t* v = cells.nodesOf(c);
    for (int k = 0, n = cornerCount(cells.code[c]); k < n; ++k)
      inc.cells[static_cast<std::size_t>(fill[static_cast<std::size_t>(v[k])]++)] = static_cast<std::int32_t>(c);
  }
  return inc;
}

const char* defaultPartitioner() {
#if defined(PETSC_HAVE_PARMETIS)
  return MATPARTITIONINGPARMETIS;
#elif defined(PETSC_HAVE_PTSCOTCH)
  return MATPARTITIONINGPTSCOTCH;
#else
  return nullptr;  // PETSc's own choice
#endif
}

}  // namespace

void seedPartitioner() {
#if defined(PETSC_HAVE_PTSCOTCH)
  // The same parts for the same mesh in every run: Scotch's threads (one
  // per core unless SCOTCH_PTHREAD_NUMBER says otherwise) make its result
  // vary from run to run, and its random numbers start from one seed.
  setenv("SCOTCH_PTHREAD_NUMBER", "1", 0);
  SCOTCH_randomSeed(1);
  SCOTCH_randomReset();
#endif
}

CellGraph cellDualGraph(const Mesh& mesh) {
  const std::array<const KindFacets*, 256> tables = facetTables();
  const Incidence inc = cornerIncidence(mesh, tables);
  const ElementList& cells = mesh.cells;
  constexpr int kSlots = 6;  // facets of any kind
  const std::int64_t n = static_cast<std::int64_t>(cells.size());

  // 1. The neighbour across each facet of each cell (-1: none): the first
  //    cell other than c at all the facet's corners (the intersection of
  //    their ascending incidence lists). Cells are independent.
  std::vector<std::int32_t> across(static_cast<std::size_t>(n) * kSlots, -1);
#pragma omp parallel for schedule(static) if (n > 16384)
  for (std::int64_t c = 0; c < n; ++c) {
    const std::int32_t* v = cells.nodesOf(static_cast<std::size_t>(c));
    const KindFacets& f = *tables[cells.code[static_cast<std::size_t>(c)]];
    std::int32_t* slot = across.data() + c * kSlots;
    for (int k = 0; k < f.count; ++k) {
      const std::int32_t* list[4];
      const std::int32_t* end[4];
      for (int a = 0; a < f.size[k]; ++a) {
        const std::size_t node = static_cast<std::size_t>(v[f.corner[k][a]]);
        list[a] = inc.cells.data() + inc.start[node];
        end[a] = inc.cells.data() + inc.start[node + 1];
      }
      for (const std::int32_t* p = list[0]; p < end[0] && slot[k] < 0; ++p) {
        if (*p == c) continue;
        bool inAll = true;
        for (int a = 1; a < f.size[k] && inAll; ++a) {
          while (list[a] < end[a] && *list[a] < *p) ++list[a];
          inAll = list[a] < end[a] && *list[a] == *p;
        }
        if (inAll) slot[k] = *p;
      }
    }
    std::sort(slot, slot + kSlots);
  }

  // 2. Compressed rows of the slots that hold a neighbour.
  CellGraph graph;
  graph.start.reserve(static_cast<std::size_t>(n) + 1);
  graph.start.push_back(0);
  graph.adjacency.reserve(across.size());
  for (std::int64_t c = 0; c < n; ++c) {
    for (int k = 0; k < kSlots; ++k) {
      const std::int32_t d = across[static_cast<std::size_t>(c * kSlots + k)];
      if (d >= 0 && (graph.adjacency.size() == static_cast<std::size_t>(graph.start.back()) || graph.adjacency.back() != d))
        graph.adjacency.push_back(d);
    }
    graph.start.push_back(static_cast<std::int64_t>(graph.adjacency.size()));
  }
  return graph;
}

GraphPartitioner::GraphPartitioner(MPI_Comm comm, const CellGraph& graph, std::int64_t globalCells, int parts)
    : cells_(graph.start.size() - 1) {
  // The graph as a PETSc adjacency matrix; PETSc takes the arrays.
  PetscInt* ia = nullptr;
  PetscInt* ja = nullptr;
  check(PetscMalloc1(cells_ + 1, &ia));
  check(PetscMalloc1(graph.adjacency.size() + 1, &ja));
  for (std::size_t c = 0; c <= cells_; ++c) ia[c] = static_cast<PetscInt>(graph.start[c]);
  for (std::size_t j = 0; j < graph.adjacency.size(); ++j) ja[j] = static_cast<PetscInt>(graph.adjacency[j]);
  check(MatCreateMPIAdj(comm, static_cast<PetscInt>(cells_), static_cast<PetscInt>(globalCells), ia, ja, nullptr,
                        adjacency_.out()));
  check(MatPartitioningCreate(comm, partitioning_.out()));
  check(MatPartitioningSetAdjacency(partitioning_, adjacency_));
  check(MatPartitioningSetNParts(partitioning_, parts));
}

bool GraphPartitioner::tryType(const char* type) { return MatPartitioningSetType(partitioning_, type) == 0; }

void GraphPartitioner::setType(const char* type) { check(MatPartitioningSetType(partitioning_, type)); }

std::vector<int> GraphPartitioner::apply(std::string& method) {
  check(MatPartitioningSetFromOptions(partitioning_));
  MatPartitioningType used = nullptr;
  check(MatPartitioningGetType(partitioning_, &used));
  method = used ? used : "default";
  seedPartitioner();
  IsHandle owner;
  check(MatPartitioningApply(partitioning_, owner.out()));
  const PetscInt* indices = nullptr;
  check(ISGetIndices(owner, &indices));
  std::vector<int> part(indices, indices + cells_);
  check(ISRestoreIndices(owner, &indices));
  return part;
}

CellSplit cellSplitNamed(const std::string& word) {
  if (word == "hilbert") return CellSplit::Curve;
  if (word == "scotch") return CellSplit::Graph;
  throw std::invalid_argument("no cell split named '" + word + "' (hilbert or scotch)");
}

std::vector<double> cellCentroids(const Mesh& mesh) {
  const ElementList& cells = mesh.cells;
  const std::int64_t n = static_cast<std::int64_t>(cells.size());
  std::vector<double> centroid(3 * static_cast<std::size_t>(n));
#pragma omp parallel for schedule(static) if (n > 16384)
  for (std::int64_t c = 0; c < n; ++c) {
    const std::int32_t* v = cells.nodesOf(static_cast<std::size_t>(c));
    const int m = cells.nodeCount(static_cast<std::size_t>(c));
    double sum[3] = {0, 0, 0};
    for (int k = 0; k < m; ++k)
      for (int a = 0; a < 3; ++a) sum[a] += mesh.point(static_cast<std::size_t>(v[k]))[a];
    for (int a = 0; a < 3; ++a) centroid[3 * static_cast<std::size_t>(c) + a] = sum[a] / m;
  }
  return centroid;
}

namespace {

// A cell's place along the curve, ties broken by its global index:
// key * total + index, which orders the cells of all ranks in one way.
using CurvePlace = unsigned __int128;

// The box of every rank's points (zero when no rank has any).
void sharedBox(MPI_Comm comm, const std::vector<double>& xyz, std::array<double, 3>& lo, std::array<double, 3>& hi) {
  boundingBox(xyz, lo, hi);
  const bool none = xyz.empty();
  double box[6];  // lo, then -hi: one minimum
  for (int a = 0; a < 3; ++a) {
    box[a] = none ? std::numeric_limits<double>::infinity() : lo[a];
    box[3 + a] = none ? std::numeric_limits<double>::infinity() : -hi[a];
  }
  MPI_Allreduce(MPI_IN_PLACE, box, 6, MPI_DOUBLE, MPI_MIN, comm);
  for (int a = 0; a < 3; ++a) {
    lo[a] = box[a] == std::numeric_limits<double>::infinity() ? 0.0 : box[a];
    hi[a] = box[a] == std::numeric_limits<double>::infinity() ? 0.0 : -box[3 + a];
  }
}

// The cut points: for j = 1 .. parts - 1 the place of the cell at position
// j * total / parts of the common order, the least place p with at least
// that many + 1 places up to p. Bisection over the range of places, all cut
// points at once: each round counts the places up to each midpoint here
// and sums the counts over the ranks.
std::vector<CurvePlace> cutPlaces(MPI_Comm comm, const std::vector<CurvePlace>& sorted, CurvePlace top,
                                  std::int64_t total, int parts) {
  const std::size_t cuts = static_cast<std::size_t>(parts - 1);
  std::vector<CurvePlace> lo(cuts, 0), hi(cuts, top);
  std::vector<std::int64_t> want(cuts), count(cuts);
  for (std::size_t j = 0; j < cuts; ++j)
    want[j] = static_cast<std::int64_t>(static_cast<__int128>(total) * static_cast<__int128>(j + 1) / parts) + 1;
  for (;;) {
    bool open = false;
    for (std::size_t j = 0; j < cuts; ++j) {
      open = open || lo[j] < hi[j];
      const CurvePlace mid = lo[j] + (hi[j] - lo[j]) / 2;
      count[j] = std::upper_bound(sorted.begin(), sorted.end(), mid) - sorted.begin();
    }
    if (!open) break;  // the same on every rank: the bounds are
    MPI_Allreduce(MPI_IN_PLACE, count.data(), static_cast<int>(cuts), MPI_INT64_T, MPI_SUM, comm);
    for (std::size_t j = 0; j < cuts; ++j) {
      const CurvePlace mid = lo[j] + (hi[j] - lo[j]) / 2;
      if (count[j] >= want[j])
        hi[j] = mid;
      else
        lo[j] = mid + 1;
    }
  }
  return lo;
}

}  // namespace

std::vector<int> curvePartition(MPI_Comm comm, const std::vector<double>& centroids, std::int64_t firstCell, int parts) {
  const std::int64_t n = static_cast<std::int64_t>(centroids.size() / 3);
  std::int64_t total = n;
  MPI_Allreduce(MPI_IN_PLACE, &total, 1, MPI_INT64_T, MPI_SUM, comm);
  std::vector<int> part(static_cast<std::size_t>(n), 0);
  if (parts <= 1 || total == 0) return part;
  std::array<double, 3> lo, hi;
  sharedBox(comm, centroids, lo, hi);
  const HilbertCurve curve(lo, hi, total);
  std::vector<CurvePlace> place(static_cast<std::size_t>(n));
#pragma omp parallel for schedule(static) if (n > 16384)
  for (std::int64_t c = 0; c < n; ++c)
    place[static_cast<std::size_t>(c)] = static_cast<CurvePlace>(curve.key(&centroids[3 * static_cast<std::size_t>(c)])) *
                                             static_cast<CurvePlace>(total) +
                                         static_cast<CurvePlace>(firstCell + c);
  std::vector<CurvePlace> sorted = place;
  __gnu_parallel::sort(sorted.begin(), sorted.end());  // distinct: one order for any thread count
  const CurvePlace top = (CurvePlace{1} << curve.keyBits()) * static_cast<CurvePlace>(total) - 1;
  const std::vector<CurvePlace> cuts = cutPlaces(comm, sorted, top, total, parts);
#pragma omp parallel for schedule(static) if (n > 16384)
  for (std::int64_t c = 0; c < n; ++c)
    part[static_cast<std::size_t>(c)] =
        static_cast<int>(std::upper_bound(cuts.begin(), cuts.end(), place[static_cast<std::size_t>(c)]) - cuts.begin());
  return part;
}

CellPartition partitionCells(const Mesh& mesh, int parts, CellSplit split) {
  CellPartition result;
  const std::size_t n = mesh.cells.size();
  result.part.assign(n, 0);
  if (parts <= 1 || n == 0) {
    result.method = "none";
    return result;
  }
  if (split == CellSplit::Curve) {
    result.part = curvePartition(MPI_COMM_SELF, cellCentroids(mesh), 0, parts);
    result.method = "a Hilbert curve";
    return result;
  }
  const CellGraph graph = cellDualGraph(mesh);
  if (graph.adjacency.size() > static_cast<std::size_t>(std::numeric_limits<PetscInt>::max()))
    throw std::length_error("the dual graph has more edges than PETSc's 32-bit indices hold");

  GraphPartitioner partitioner(PETSC_COMM_SELF, graph, static_cast<std::int64_t>(n), parts);
  if (const char* type = defaultPartitioner()) partitioner.setType(type);
  result.part = partitioner.apply(result.method);
  return result;
}

namespace {

// The part of each element of list: that of the first cell holding its
// first count(e) nodes, else that of the first cell at its first node,
// else part 0.
template <class Count>
std::vector<int> partsOfElements(const Mesh& mesh, const ElementList& list, const std::vector<int>& cellPart,
                                 Count count) {
  const Incidence inc = cornerIncidence(mesh, facetTables());
  std::vector<int> part(list.size(), 0);
  std::vector<std::int32_t> cellNodes;
  for (std::size_t p = 0; p < list.size(); ++p) {
    const std::int32_t* v = list.nodesOf(p);
    const int n = count(p);
    const std::size_t first = static_cast<std::size_t>(v[0]);
    // Cells at the element's first node that hold all its nodes.
    int chosen = -1;
    for (std::int64_t j = inc.start[first], e = inc.start[first + 1]; j < e && chosen < 0; ++j) {
      const std::size_t c = static_cast<std::size_t>(inc.cells[static_cast<std::size_t>(j)]);
      const std::int32_t* cn = mesh.cells.nodesOf(c);
      cellNodes.assign(cn, cn + mesh.cells.nodeCount(c));
      bool holds = true;
      for (int k = 0; k < n && holds; ++k)
        holds = std::find(cellNodes.begin(), cellNodes.end(), v[k]) != cellNodes.end();
      if (holds) chosen = cellPart[c];
    }
    if (chosen < 0 && inc.start[first] < inc.start[first + 1])
      chosen = cellPart[static_cast<std::size_t>(inc.cells[static_cast<std::size_t>(inc.start[first])])];
    part[p] = chosen < 0 ? 0 : chosen;
  }
  return part;
}

}  // namespace

std::vector<int> partitionPieces(const Mesh& mesh, const std::vector<int>& cellPart) {
  return partsOfElements(mesh, mesh.pieces, cellPart, [&](std::size_t p) { return mesh.pieces.nodeCount(p); });
}

std::vector<int> partitionContacts(const Mesh& mesh, const std::vector<int>& cellPart) {
  return partsOfElements(mesh, mesh.contacts, cellPart, [&](std::size_t f) { return mesh.contacts.nodeCount(f) / 2; });
}

}  // namespace thermal
