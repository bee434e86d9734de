// The pieces of the PETSc back end, run on every rank of an mpirun (1, 2
// and 3 ranks): failures taken together, messages between ranks, the dual
// graph, the distribution of a mesh and its halo, the reader of gmsh's
// partitioned files, and the exact preallocation of the matrices.
#include <gtest/gtest.h>
#include <mpi.h>
#include <petscsys.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "assembly/HeatProblem.h"
#include "core/Error.h"
#include "mesh/MshReader.h"
#include "model/Model.h"
#include "petsc/Collective.h"
#include "petsc/Distribute.h"
#include "petsc/Exchange.h"
#include "petsc/Partition.h"
#include "mesh/PartitionedMsh.h"
#include "petsc/PetscBackend.h"
#include "petsc/RankDofs.h"
#include "solve/FieldSolver.h"
#include "app/Options.h"

namespace {

using namespace thermal;

// Read at each call, not stored: PETSc fills in PETSC_COMM_WORLD during its start-up, while static
// objects of this file, such as meshes below, are built before main.
MPI_Comm world() { return PETSC_COMM_WORLD; }

int rankOf() {
  int r = 0;
  MPI_Comm_rank(world(), &r);
  return r;
}

int sizeOf() {
  int s = 1;
  MPI_Comm_size(world(), &s);
  return s;
}

// The meshes of the tests, made once by gmsh on rank 0 in a scratch
// folder that every rank reads.
class TestMeshes : public ::testing::Environment {
public:
  // Collective: rank 0 alone runs gmsh, but every rank must pass through both broadcasts, also
  // when gmsh failed, or the others would wait forever. An empty folder name is what then reaches
  // all ranks.
  void SetUp() override {
    std::string dir;
    if (rankOf() == 0) {
      char name[] = "/tmp/thermal_petsc_unit_XXXXXX";
      // mkdtemp overwrites the six X in place, which is why name is a writable array and not a
      // pointer to a literal. A null return becomes an empty dir.
      dir = mkdtemp(name) ? name : "";
      const std::string src = THERMAL_PETSC_TEST_SOURCE_DIR;
      // The order matters: the two -part commands read plate2.msh and box1.msh written by earlier
      // ones. Since the partitioned files are cut from these saved meshes and not meshed anew,
      // each has the same elements as its twin.
      const std::vector<std::string> commands = {
          "-2 -setnumber h 0.2 " + src + "/plate.geo -o " + dir + "/plate1.msh",
          "-2 -order 2 -setnumber h 0.3 " + src + "/plate.geo -o " + dir + "/plate2.msh",
          "-3 -setnumber h 0.3 " + src + "/box.geo -o " + dir + "/box1.msh",
          "-3 -order 2 -setnumber h 0.5 " + src + "/box.geo -o " + dir + "/box2.msh",
          dir + "/plate2.msh -part 3 -o " + dir + "/plate2_part3.msh -save",
          dir + "/box1.msh -part 3 -bin -o " + dir + "/box1_part3b.msh -save",
      };
      for (const std::string& c : commands) {
        const std::string cmd = std::string(GMSH_EXE) + " " + c + " > /dev/null 2>&1";
        // Clearing dir marks the failure for all ranks. The command strings were built before the
        // loop, so the remaining ones still run with their full paths.
        if (std::system(cmd.c_str()) != 0) dir.clear();
      }
    }
    // The length goes first, because the other ranks hold an empty string and must size their
    // buffer before the characters arrive.
    std::uint64_t n = dir.size();
    MPI_Bcast(&n, 1, MPI_UINT64_T, 0, world());
    dir.resize(n);
    MPI_Bcast(dir.data(), static_cast<int>(n), MPI_CHAR, 0, world());
    folder() = dir;
  }
  void TearDown() override {
    // Rank 0 may delete the folder only when no rank still reads from it, so all wait here first.
    MPI_Barrier(world());
    std::error_code ignored;
    if (rankOf() == 0 && !folder().empty()) std::filesystem::remove_all(folder(), ignored);
  }
  // A function-local static exists from its first use, whatever the order in which static objects
  // are built. It holds the same path on every rank once SetUp has run, and is empty before.
  static std::string& folder() {
    static std::string dir;
    return dir;
  }
};

// Registered during static initialisation; googletest owns the object and calls SetUp from
// RUN_ALL_TESTS. MPI and PETSc must therefore be started before RUN_ALL_TESTS, as SetUp already
// communicates.
const ::testing::Environment* const meshes = ::testing::AddGlobalTestEnvironment(new TestMeshes);

std::string meshPath(const std::string& name) { return TestMeshes::folder() + "/" + name; }

// --- failures taken together -----------------------------------------------------

struct FailureCase {
  const char* name;
  int (*statusOf)(int rank, int size);  // what each rank throws: 0 none, 1 InputError, 3 SolveError
  int status;                           // the agreed status
  int messageRank;                      // whose message every rank gets (-1: the last rank's)
};

// With 3 ranks the last two rows throw 0, 0, 1 and 3, 1, 1: the first of them must end everywhere
// as status 1 with the message of rank 2, the other as status 3 with that of rank 0. On a single
// rank both reduce to rank 0 failing.
const FailureCase kFailures[] = {
    {"none fails", [](int, int) { return 0; }, 0, 0},
    {"only the last rank fails", [](int r, int s) { return r == s - 1 ? 1 : 0; }, 1, -1},
    {"rank 0 does not converge, the others meet bad input", [](int r, int) { return r == 0 ? 3 : 1; }, 3, 0},
};

TEST(Together, EveryRankEndsWithTheLowestFailingRanksStatusAndMessage) {
  for (const FailureCase& c : kFailures) {
    SCOPED_TRACE(c.name);
    const int rank = rankOf(), size = sizeOf();
    const int mine = c.statusOf(rank, size);
    int status = 0;
    std::string message;
    try {
      // Every rank must call this for every case. A rank whose own function returns normally still
      // has to land in the catch below when another rank failed, so what is compared is the agreed
      // status and not mine.
      together(world(), [&] {
        if (mine == 1) throw InputError("model.txt", 3, "bad on rank " + std::to_string(rank));
        if (mine == 3) throw SolveError("stuck on rank " + std::to_string(rank));
      });
    } catch (const RankFailure& f) {
      status = f.status;
      message = f.message;
    }
    EXPECT_EQ(status, c.status);
    // Without a failure there is no message to look at; status has kept its initial 0, which the
    // line above has checked.
    if (c.status == 0) continue;
    const int from = c.messageRank < 0 ? size - 1 : c.messageRank;
    EXPECT_NE(message.find("rank " + std::to_string(from)), std::string::npos) << message;
  }
}

// --- messages ----------------------------------------------------------------------

TEST(Exchange, EachBufferReachesItsRank) {
  // Both the lengths and the contents tell sender and receiver apart. Rank 1 sends rank 2 three
  // pairs (1, 2), so rank 2 must find 2 * (1 + 2) = 6 values in got[1]. The empty buffer from rank
  // 0 to itself covers the case of nothing to send.
  const int rank = rankOf(), size = sizeOf();
  // rank r sends r + d copies of (r, d) to rank d (none from rank 0 to itself)
  std::vector<std::vector<std::int32_t>> out(static_cast<std::size_t>(size));
  for (int d = 0; d < size; ++d)
    for (int k = 0; k < rank + d; ++k) {
      out[static_cast<std::size_t>(d)].push_back(rank);
      out[static_cast<std::size_t>(d)].push_back(d);
    }
  const auto got = exchangeValues(world(), out);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(size));
  for (int s = 0; s < size; ++s) {
    const auto& v = got[static_cast<std::size_t>(s)];
    EXPECT_EQ(v.size(), static_cast<std::size_t>(2 * (s + rank))) << "from rank " << s;
    // The bound k + 1 keeps the pair access inside v even if a wrong, odd length arrived; the
    // length check above does not stop the test.
    for (std::size_t k = 0; k + 1 < v.size(); k += 2) {
      EXPECT_EQ(v[k], s);
      EXPECT_EQ(v[k + 1], rank);
    }
  }
}

TEST(Exchange, AskOwnersAnswersInItemOrder) {
  const int rank = rankOf(), size = sizeOf();
  std::vector<int> owner;
  std::vector<std::int64_t> key;
  for (int i = 0; i < 7; ++i) {
    // Owners alternate from item to item, so the items of one owner are not adjacent and the
    // answers have to be put back in asking order. On rank 0 of 3 the owners are 0, 2, 1, 0, 2, 1,
    // 0.
    owner.push_back((i * 5 + rank) % size);
    key.push_back(100 * rank + i);
  }
  // The function runs on the owner, so the rank it captured is the owner's and the answer shows
  // who gave it. On rank 1 of 3, item 2 has key 102 and owner (10 + 1) % 3 = 2, hence the answer
  // 204 + 2000 = 2204.
  const std::vector<std::int64_t> answers =
      askOwners<std::int64_t>(world(), owner, key, [&](std::int64_t k) { return 2 * k + 1000 * rank; });
  for (std::size_t i = 0; i < key.size(); ++i) EXPECT_EQ(answers[i], 2 * key[i] + 1000 * owner[i]) << "item " << i;
}

// --- dual graph --------------------------------------------------------------------

Mesh meshOf(int dim, int code, int npe, const std::vector<std::vector<std::int32_t>>& cells, std::size_t nodes) {
  Mesh m;
  m.dim = dim;
  // All points lie at the origin: these small meshes serve only for their connectivity, never for
  // their geometry.
  m.xyz.assign(3 * nodes, 0.0);
  for (std::size_t i = 0; i < nodes; ++i) m.nodeTag.push_back(static_cast<std::int64_t>(i + 1));
  // The nodes of cell c are those from offset[c] up to offset[c + 1], so the list starts with 0
  // and ends up one longer than the number of cells.
  m.cells.offset.push_back(0);
  for (const auto& c : cells) {
    m.cells.code.push_back(static_cast<std::uint8_t>(code));
    m.cells.group.push_back(1);
    // The code was pushed just before, so its size is already the cell's number counted from 1:
    // the first cell gets tag 1.
    m.cells.tag.push_back(static_cast<std::int64_t>(m.cells.code.size()));
    // Just the first npe nodes are taken; each inner list must have at least that many.
    m.cells.nodes.insert(m.cells.nodes.end(), c.begin(), c.begin() + npe);
    m.cells.offset.push_back(static_cast<std::int64_t>(m.cells.nodes.size()));
  }
  return m;
}

// Unpacks the compressed graph, where start has one entry more than there are cells, into one list
// per cell. The order inside each list is kept, so the comparisons below also require neighbours
// in ascending order.
std::vector<std::vector<std::int32_t>> neighbours(const CellGraph& g) {
  std::vector<std::vector<std::int32_t>> n;
  for (std::size_t c = 0; c + 1 < g.start.size(); ++c)
    n.emplace_back(g.adjacency.begin() + g.start[c], g.adjacency.begin() + g.start[c + 1]);
  return n;
}

TEST(DualGraph, CellsAreNeighboursWhenTheyShareAFacet) {
  using Lists = std::vector<std::vector<std::int32_t>>;
  // triangles: 0 and 1 share the edge 1-2, 1 and 2 the edge 2-3; 0 and 2
  // only the node 2
  const Mesh tri = meshOf(2, 2, 3, {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}}, 5);
  EXPECT_EQ(neighbours(cellDualGraph(tri)), (Lists{{1}, {0, 2}, {1}}));
  // tetrahedra: 0 and 1 share the face 1-2-3, 0 and 2 only the edge 0-1
  const Mesh tet = meshOf(3, 4, 4, {{0, 1, 2, 3}, {1, 2, 3, 4}, {0, 1, 5, 6}}, 7);
  EXPECT_EQ(neighbours(cellDualGraph(tet)), (Lists{{1}, {0}, {}}));
  // second-order triangles count only their corners: the mid-edge node 5
  // they share does not make 0 and 2 neighbours
  const Mesh tri6 = meshOf(2, 9, 6, {{0, 1, 2, 5, 6, 7}, {1, 3, 2, 8, 9, 6}, {2, 3, 4, 9, 10, 5}}, 11);
  EXPECT_EQ(neighbours(cellDualGraph(tri6)), (Lists{{1}, {0, 2}, {1}}));
}

TEST(Partition, PartsCoverTheCellsAndAreBalanced) {
  // partitionCells takes no communicator and works on one rank alone. The others may leave at once
  // because nothing in this test is collective.
  if (rankOf() != 0) return;
  const Mesh mesh = readMesh(meshPath("plate1.msh"));
  for (const CellSplit split : {CellSplit::Curve, CellSplit::Graph}) {
    const CellPartition p = partitionCells(mesh, 3, split);
    std::vector<int> count(3, 0);
    for (const int part : p.part) {
      // An assertion that stops the test, since the part is used as an index right after.
      ASSERT_TRUE(part >= 0 && part < 3);
      ++count[static_cast<std::size_t>(part)];
    }
    // A loose floor: an even split in 3 gives each part a third of the cells, and more than a
    // fifth is asked for. With 300 cells that is more than 60 instead of 100; an empty part fails.
    for (const int c : count) EXPECT_GT(c, static_cast<int>(mesh.cells.size()) / 5) << p.method;
  }
}

// Declared ahead because curveParts needs it; the definition stands with the tests of the
// distribution.
std::vector<std::int64_t> allGathered(const std::vector<std::int64_t>& mine);

// The parts of cells split along the curve by the ranks together, each
// holding the slice [first, end) of the centroids, gathered in file order.
std::vector<int> curveParts(const std::vector<double>& centroids, std::int64_t first, std::int64_t end, int parts) {
  // The slices must follow each other in rank order, because the gathering joins the results by
  // rank and that must give back the file order. An empty slice is allowed, but its rank still has
  // to make the collective calls.
  const std::vector<double> mine(centroids.begin() + 3 * first, centroids.begin() + 3 * end);
  const std::vector<int> part = curvePartition(world(), mine, first, parts);
  const std::vector<std::int64_t> all = allGathered(std::vector<std::int64_t>(part.begin(), part.end()));
  return std::vector<int>(all.begin(), all.end());
}

// The split along the curve is that of one rank holding every cell,
// however the cells are shared among the ranks (unevenly, one rank with
// none): runs of the curve whose lengths differ by one at most, with few
// facets between parts; all the centroids on one point give the file
// order cut in runs, and more parts than cells give each cell a part of
// its own.
TEST(CurvePartition, TheSplitIsOneRanksForAnyShareOfTheCellsAndBalanced) {
  const Mesh mesh = readMesh(meshPath("plate1.msh"));
  const std::vector<double> centroids = cellCentroids(mesh);
  const std::int64_t n = static_cast<std::int64_t>(mesh.cells.size());
  const int rank = rankOf(), size = sizeOf();
  // rank r holds (r + 1)^2 shares of every sum of shares, the last rank none
  // when there are two or more
  const auto slice = [&](std::int64_t cells, int r) {
    // Gives the first cell of rank r, and for r = size the end of all cells, since before then
    // equals weight. With 3 ranks the weights are 1, 4 and 0: of 100 cells rank 0 holds [0, 20),
    // rank 1 [20, 100) and rank 2 nothing. Of 2 cells rank 1 holds both.
    std::int64_t weight = 0, before = 0;
    for (int q = 0; q < size; ++q) {
      const std::int64_t w = size > 1 && q == size - 1 ? 0 : (q + 1) * (q + 1);
      if (q < r) before += w;
      weight += w;
    }
    return std::min(cells, cells * before / weight);
  };
  struct Case {
    const char* name;
    std::vector<double> centroids;
    int parts;
  };
  const std::vector<double> onePoint(3 * static_cast<std::size_t>(n), 0.25);
  const std::vector<double> twoCells(centroids.begin(), centroids.begin() + 6);
  const std::vector<Case> cases = {{"plate, 3 parts", centroids, 3}, {"plate, 7 parts", centroids, 7},
                                   {"one point", onePoint, 4}, {"two cells, 5 parts", twoCells, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t cells = static_cast<std::int64_t>(c.centroids.size() / 3);
    // The reference: on MPI_COMM_SELF each rank computes the whole split by itself, with no other
    // rank taking part.
    const std::vector<int> alone = curvePartition(MPI_COMM_SELF, c.centroids, 0, c.parts);
    EXPECT_EQ(curveParts(c.centroids, slice(cells, rank), slice(cells, rank + 1), c.parts), alone);
    std::vector<std::int64_t> count(static_cast<std::size_t>(c.parts), 0);
    for (const int p : alone) {
      ASSERT_TRUE(p >= 0 && p < c.parts);
      ++count[static_cast<std::size_t>(p)];
    }
    // Taken over all parts, also those without a cell, as count starts from zeros. Two cells in 5
    // parts give 1, 1, 0, 0, 0: the difference is 1 and the largest is (2 + 4) / 5 = 1. Ten cells
    // in 4 parts would give 3 and 2, with (10 + 3) / 4 = 3.
    const auto [fewest, most] = std::minmax_element(count.begin(), count.end());
    EXPECT_LE(*most - *fewest, 1);
    EXPECT_EQ(*most, (cells + c.parts - 1) / c.parts);
    // When the centroids coincide, position cannot order the cells, so their file order has to
    // decide; part numbers then never decrease along the file.
    if (c.centroids == onePoint) {  // the file order
      EXPECT_TRUE(std::is_sorted(alone.begin(), alone.end()));
    }
  }
  // the parts of the plate hang together: few of its facets cross a cut
  const std::vector<int> alone = curvePartition(MPI_COMM_SELF, centroids, 0, 3);
  const CellGraph graph = cellDualGraph(mesh);
  std::int64_t cut = 0;
  for (std::int64_t c = 0; c < n; ++c)
    for (std::int64_t j = graph.start[c]; j < graph.start[c + 1]; ++j)
      cut += alone[static_cast<std::size_t>(c)] != alone[static_cast<std::size_t>(graph.adjacency[j])];
  // The graph lists a facet from both of its cells, hence cut / 2. A line across a plane mesh of n
  // cells crosses about sqrt(n) facets, so the bound grows likewise: 400 cells allow fewer than
  // 160. Parts scattered over the plate would exceed it as the mesh grows.
  EXPECT_LT(cut / 2, 8 * static_cast<std::int64_t>(std::sqrt(static_cast<double>(n)))) << n << " cells";
}

// --- distribution ------------------------------------------------------------------

// For each node tag of the whole mesh: how many elements of a list hold it.
std::map<std::int64_t, int> elementsAtNodes(const Mesh& mesh, const ElementList& list, std::size_t count) {
  // Keyed by tag, because a node's local index differs between a rank's mesh and the whole one. A
  // node that no element of the list holds gets no entry, so callers must treat a missing tag as
  // zero.
  std::map<std::int64_t, int> at;
  for (std::size_t e = 0; e < count; ++e) {
    const std::int32_t* v = list.nodesOf(e);
    for (int k = 0; k < list.nodeCount(e); ++k) ++at[mesh.nodeTag[static_cast<std::size_t>(v[k])]];
  }
  return at;
}

// Collective: joins the lists of all ranks in rank order, and every rank gets the result. The
// lengths are gathered first, since they may differ or be zero.
std::vector<std::int64_t> allGathered(const std::vector<std::int64_t>& mine) {
  const int size = sizeOf();
  const int n = static_cast<int>(mine.size());
  std::vector<int> counts(static_cast<std::size_t>(size)), starts(static_cast<std::size_t>(size), 0);
  MPI_Allgather(&n, 1, MPI_INT, counts.data(), 1, MPI_INT, world());
  // Each start is the sum of the counts before it: counts 2, 0, 3 give starts 0, 2, 2, and the
  // total is the last start plus the last count, 2 + 3 = 5.
  for (int r = 1; r < size; ++r) starts[static_cast<std::size_t>(r)] = starts[static_cast<std::size_t>(r) - 1] + counts[static_cast<std::size_t>(r) - 1];
  std::vector<std::int64_t> all(static_cast<std::size_t>(starts.back() + counts.back()));
  MPI_Allgatherv(mine.data(), n, MPI_INT64_T, all.data(), counts.data(), starts.data(), MPI_INT64_T, world());
  return all;
}

class Distribution : public ::testing::TestWithParam<const char*> {};

TEST_P(Distribution, EveryOwnedNodeHasAllItsElementsAndOneGlobalNumber) {
  const std::string path = meshPath(GetParam());
  const Mesh whole = readMesh(path);
  // Two collective steps: the scatter gives each rank its cells, the completion adds what its
  // owned nodes still lack. Every rank has also read the whole mesh above, as the reference to
  // compare with.
  const RankMesh part = completeRankMesh(world(), scatterMesh(world(), path, CellSplit::Curve).mesh);
  const Mesh& m = part.mesh;

  // 1. Each cell is owned once, each node once.
  EXPECT_EQ(part.globalCells, static_cast<std::int64_t>(whole.cells.size()));
  EXPECT_EQ(part.globalNodes, static_cast<std::int64_t>(whole.nodeCount()));
  // Own cells come first in the local list; those behind ownCells belong to other ranks and would
  // show up twice in the gathered tags.
  std::vector<std::int64_t> ownTags(m.cells.tag.begin(), m.cells.tag.begin() + static_cast<std::ptrdiff_t>(part.ownCells));
  const std::vector<std::int64_t> cellTags = allGathered(ownTags);
  EXPECT_EQ(std::set<std::int64_t>(cellTags.begin(), cellTags.end()), std::set<std::int64_t>(whole.cells.tag.begin(), whole.cells.tag.end()));
  // The sets above are equal even if a cell is owned by two ranks; the comparison of the counts
  // rules that out.
  EXPECT_EQ(cellTags.size(), whole.cells.size());

  // 2. An owned node has here every cell and piece the whole mesh has at it.
  const auto wholeCells = elementsAtNodes(whole, whole.cells, whole.cells.size());
  const auto wholePieces = elementsAtNodes(whole, whole.pieces, whole.pieces.size());
  const auto localCells = elementsAtNodes(m, m.cells, m.cells.size());
  const auto localPieces = elementsAtNodes(m, m.pieces, m.pieces.size());
  // Only owned nodes are held to this. The other local nodes may have elements that are present on
  // another rank alone.
  for (std::size_t i = 0; i < part.ownNodes; ++i) {
    const std::int64_t tag = m.nodeTag[i];
    EXPECT_EQ(localCells.count(tag) ? localCells.at(tag) : 0, wholeCells.count(tag) ? wholeCells.at(tag) : 0) << "node " << tag;
    EXPECT_EQ(localPieces.count(tag) ? localPieces.at(tag) : 0, wholePieces.count(tag) ? wholePieces.at(tag) : 0) << "node " << tag;
  }

  // 3. Owned nodes by ascending tag, numbered by rank ranges; every other
  //    local node carries its owner's number.
  EXPECT_TRUE(std::is_sorted(m.nodeTag.begin(), m.nodeTag.begin() + static_cast<std::ptrdiff_t>(part.ownNodes)));
  // Tag and global number are laid side by side in one flat list, as the gathering carries plain
  // integers; they are read back two at a time.
  std::vector<std::int64_t> pairs;
  for (std::size_t i = 0; i < part.ownNodes; ++i) {
    EXPECT_EQ(part.nodeGlobal[i], part.nodeStart + static_cast<std::int64_t>(i));
    EXPECT_EQ(part.nodeOwner[i], rankOf());
    pairs.push_back(m.nodeTag[i]);
    pairs.push_back(part.nodeGlobal[i]);
  }
  const std::vector<std::int64_t> all = allGathered(pairs);
  std::map<std::int64_t, std::int64_t> numberOf;
  // emplace refuses a tag that is already there, which is how a node owned by two ranks is
  // noticed.
  for (std::size_t k = 0; k + 1 < all.size(); k += 2) EXPECT_TRUE(numberOf.emplace(all[k], all[k + 1]).second) << "node " << all[k] << " owned twice";
  for (std::size_t i = 0; i < m.nodeCount(); ++i) EXPECT_EQ(part.nodeGlobal[i], numberOf[m.nodeTag[i]]) << "node " << m.nodeTag[i];

  // 4. The own cells use only the first cellNodes nodes.
  for (std::int64_t j = 0; j < m.cells.offset[part.ownCells]; ++j)
    EXPECT_LT(static_cast<std::size_t>(m.cells.nodes[static_cast<std::size_t>(j)]), part.cellNodes);
}

// Bare file names and not paths: the parameters are evaluated before SetUp has made the folder, so
// meshPath is applied inside the test.
INSTANTIATE_TEST_SUITE_P(Meshes, Distribution, ::testing::Values("plate1.msh", "plate2.msh", "box2.msh"));

// --- partitioned files ---------------------------------------------------------------

// Every element of a list as its kind, its group and its nodes' coordinates
// in ascending order, flattened for gathering.
std::vector<std::vector<double>> elementKeys(const Mesh& mesh, const ElementList& list) {
  std::vector<std::vector<double>> keys;
  for (std::size_t e = 0; e < list.size(); ++e) {
    std::vector<std::vector<double>> points;
    const std::int32_t* v = list.nodesOf(e);
    for (int k = 0; k < list.nodeCount(e); ++k) {
      const double* p = mesh.point(static_cast<std::size_t>(v[k]));
      points.push_back({p[0], p[1], p[2]});
    }
    // Sorting the points frees the key from the order in which an element lists its nodes, and
    // coordinates free it from the node numbering. Keys are compared exactly, so both files must
    // yield the same doubles. A 6-node triangle gives 2 + 3 * 6 = 20 values.
    std::sort(points.begin(), points.end());
    std::vector<double> key{static_cast<double>(list.code[e]), static_cast<double>(list.group[e])};
    for (const auto& p : points) key.insert(key.end(), p.begin(), p.end());
    keys.push_back(key);
  }
  return keys;
}

std::multiset<std::vector<double>> gatheredKeys(const std::vector<std::vector<double>>& mine) {
  std::vector<double> flat;
  for (const auto& k : mine) {
    // Keys differ in length with the kind of element, so each is preceded by its length; the flat
    // list could not be cut up again without it.
    flat.push_back(static_cast<double>(k.size()));
    flat.insert(flat.end(), k.begin(), k.end());
  }
  const int size = sizeOf();
  const int n = static_cast<int>(flat.size());
  std::vector<int> counts(static_cast<std::size_t>(size)), starts(static_cast<std::size_t>(size), 0);
  MPI_Allgather(&n, 1, MPI_INT, counts.data(), 1, MPI_INT, world());
  for (int r = 1; r < size; ++r) starts[static_cast<std::size_t>(r)] = starts[static_cast<std::size_t>(r) - 1] + counts[static_cast<std::size_t>(r) - 1];
  std::vector<double> all(static_cast<std::size_t>(starts.back() + counts.back()));
  MPI_Allgatherv(flat.data(), n, MPI_DOUBLE, all.data(), counts.data(), starts.data(), MPI_DOUBLE, world());
  // A multiset keeps repeated keys, so an element held by two ranks makes the comparison with the
  // twin fail.
  std::multiset<std::vector<double>> keys;
  for (std::size_t i = 0; i < all.size();) {
    const std::size_t len = static_cast<std::size_t>(all[i]);
    keys.emplace(all.begin() + static_cast<std::ptrdiff_t>(i + 1), all.begin() + static_cast<std::ptrdiff_t>(i + 1 + len));
    // Steps over the length and the key: after a key of 11 values at i, the next length stands at
    // i + 12.
    i += 1 + len;
  }
  return keys;
}

struct TwinCase {
  const char* partitioned;
  const char* twin;
};

class PartitionedFile : public ::testing::TestWithParam<TwinCase> {};

TEST_P(PartitionedFile, TheRanksTogetherHoldTheElementsOfTheUnpartitionedTwin) {
  const Mesh twin = readMesh(meshPath(GetParam().twin));
  const thermal::PartitionedRead read = readOwnPartitions(meshPath(GetParam().partitioned), rankOf(), sizeOf());
  // the same record when the blocks are parsed in many small tasks
  MeshReadOptions small;
  // Tiny chunks force many tasks even on these small files; neither the order nor the numbering of
  // the record may depend on where the blocks were cut.
  small.chunkBytes = 256;
  const thermal::PartitionedRead split = readOwnPartitions(meshPath(GetParam().partitioned), rankOf(), sizeOf(), small);
  EXPECT_EQ(split.mesh.nodeTag, read.mesh.nodeTag);
  EXPECT_EQ(split.mesh.xyz, read.mesh.xyz);
  EXPECT_EQ(split.mesh.cells.nodes, read.mesh.cells.nodes);
  EXPECT_EQ(split.mesh.cells.tag, read.mesh.cells.tag);
  EXPECT_EQ(split.mesh.pieces.nodes, read.mesh.pieces.nodes);
  EXPECT_EQ(split.mesh.pieces.group, read.mesh.pieces.group);
  // The count describes the file, not this rank's share, so it is 3 for any number of ranks.
  EXPECT_EQ(read.partitionCount, 3);
  EXPECT_EQ(read.mesh.groupNames, twin.groupNames);
  // A rank that got no cells has no dimension to compare.
  if (read.mesh.cells.size() > 0) {
    EXPECT_EQ(read.mesh.dim, twin.dim);
  }
  // only the nodes of the rank's elements
  std::set<std::int32_t> used(read.mesh.cells.nodes.begin(), read.mesh.cells.nodes.end());
  used.insert(read.mesh.pieces.nodes.begin(), read.mesh.pieces.nodes.end());
  // The set counts each node index once, so equality means no node is stored without an element
  // that uses it.
  EXPECT_EQ(used.size(), read.mesh.nodeCount());
  // no partition boundary elements, no element twice
  const auto cells = gatheredKeys(elementKeys(read.mesh, read.mesh.cells));
  const auto pieces = gatheredKeys(elementKeys(read.mesh, read.mesh.pieces));
  const auto twinCells = elementKeys(twin, twin.cells);
  const auto twinPieces = elementKeys(twin, twin.pieces);
  EXPECT_EQ(cells, std::multiset<std::vector<double>>(twinCells.begin(), twinCells.end()));
  EXPECT_EQ(pieces, std::multiset<std::vector<double>>(twinPieces.begin(), twinPieces.end()));
}

INSTANTIATE_TEST_SUITE_P(Files, PartitionedFile,
                         ::testing::Values(TwinCase{"plate2_part3.msh", "plate2.msh"},
                                           TwinCase{"box1_part3b.msh", "box1.msh"}));

// Partitions count from 1, and those left over by the division go to the first ranks: 4 over 3
// ranks gives {1, 2}, {3}, {4}. The rank and size are plain arguments, so shares for 4 ranks are
// checked whatever the size of the mpirun.
TEST(PartitionedFiles, PartitionsGoToRanksInContiguousRanges) {
  struct Case {
    int partitions, ranks;
    std::vector<std::vector<int>> byRank;
  };
  const Case cases[] = {
      {3, 3, {{1}, {2}, {3}}},
      {4, 3, {{1, 2}, {3}, {4}}},
      {3, 4, {{1}, {2}, {3}, {}}},
      {5, 1, {{1, 2, 3, 4, 5}}},
  };
  for (const Case& c : cases)
    for (int r = 0; r < c.ranks; ++r)
      EXPECT_EQ(partitionsOfRank(c.partitions, r, c.ranks), c.byRank[static_cast<std::size_t>(r)])
          << c.partitions << " partitions, rank " << r << " of " << c.ranks;
}

TEST(PartitionedFiles, DetectsPartitionedFiles) {
  EXPECT_TRUE(isPartitionedMsh(meshPath("plate2_part3.msh")));
  EXPECT_TRUE(isPartitionedMsh(meshPath("box1_part3b.msh")));
  EXPECT_FALSE(isPartitionedMsh(meshPath("plate2.msh")));
  // A file that does not exist is answered with false and not with an exception.
  EXPECT_FALSE(isPartitionedMsh(meshPath("no such file.msh")));
}

// Binary mode keeps every byte as it is, which the binary mesh needs. A file that cannot be opened
// gives an empty text.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A malformed partitioned file fails with its place and what is wrong;
// every rank reads all partitions, so every rank meets the fault.
TEST(PartitionedFiles, MalformedFilesFailWithTheirLineAndFault) {
  struct Case {
    const char* name;
    const char* file;
    std::string from, to;  // first occurrence replaced (from empty: the file cut to its half)
    std::string line;      // line of the fault ("" for binary data)
    const char* message;
  };
  // The search texts and line numbers are tied to what gmsh writes for these meshes: another mesh
  // size or numbering in SetUp means adapting them. In the third row the partition 2 of an entity
  // becomes 9, while the file has 3.
  const Case cases[] = {
      {"MSH 2.2 header", "plate2_part3.msh", "4.1 0 8", "2.2 0 8", "2", "must be MSH 4.1"},
      {"no partitions", "plate2_part3.msh", "$PartitionedEntities\n3\n", "$PartitionedEntities\n0\n", "32",
       "number of partitions"},
      {"partition beyond the count", "plate2_part3.msh", "\n7 1 4 2 1 2 ", "\n7 1 4 2 1 9 ", "35", "partition"},
      {"node block of an unlisted entity", "plate2_part3.msh", "$Nodes\n22 197 1 197\n0 7 0 1\n",
       "$Nodes\n22 197 1 197\n0 99 0 1\n", "60", "point 99, which $PartitionedEntities does not list"},
      {"unclosed nodes", "plate2_part3.msh", "$EndNodes\n", "", "58", "$Nodes is not closed by $EndNodes"},
      {"binary file cut", "box1_part3b.msh", "", "", "", "byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = fileText(meshPath(c.file));
    if (c.from.empty()) {
      text.resize(text.size() / 2);
    } else {
      const std::size_t at = text.find(c.from);
      ASSERT_NE(at, std::string::npos) << "gmsh wrote another file than this test expects";
      text.replace(at, c.from.size(), c.to);
    }
    // All ranks write into the same folder at the same time, so each needs a name of its own.
    const std::string bad = meshPath("bad_" + std::to_string(rankOf()) + ".msh");
    // The stream is a temporary, destroyed at the end of this statement; the file is thus flushed
    // and closed before it is read.
    std::ofstream(bad, std::ios::binary) << text;
    try {
      readOwnPartitions(bad, 0, 1);
      ADD_FAILURE() << "no error";
    } catch (const InputError& e) {
      // Text faults give a line, as in "bad_0.msh:35: ", binary ones a byte position, as in
      // "bad_0.msh: byte ". The rfind from position 0 below checks that the message begins with
      // this.
      const std::string place = bad + ":" + (c.line.empty() ? " byte " : c.line + ": ");
      EXPECT_EQ(std::string(e.what()).rfind(place, 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// --- preallocation -------------------------------------------------------------------

struct AssemblyCase {
  const char* mesh;
  const char* model;
};

// One transient step that brings together fixed temperatures, a flux, convection, a source and two
// materials. The group names must be those of the plate's mesh.
const char* const kPlateTransient =
    "time = true\ndt = 0.01\nsteps = 1\ntheta = 0.5\n"
    "dirichletGrps = left bottom\ndirichletVals = 100 20\n"
    "heatFluxGrps = top\nheatFluxVals = 50\n"
    "convectionGrps = right\nconvectionVals = 25\nconvectionTemps = 10\n"
    "sourceGrps = copper\nsourceVals = 1000\n"
    "materialGrps = steel copper\nconductivity = 16 390\ndensity = 8 9\ncapacity = 5 4\n";
const char* const kBoxSteady =
    "dirichletGrps = cold warm\ndirichletVals = 0 50\n"
    "convectionGrps = air\nconvectionVals = 5\nconvectionTemps = 30\n"
    "heatFluxGrps = lamp\nheatFluxVals = 200\n";

// Radiation and a conductivity that depends on T (14 at 400, 13 at 300) make this problem
// nonlinear; it is there for the case with two matrices.
const char* const kBoxRadiating =
    "dirichletGrps = cold\ndirichletVals = 400\n"
    "radiationGrps = air\nradiationEmissivity = 0.8\nradiationTemps = 300\n"
    "conductivity = 10+0.01*T\n";

class Preallocation : public ::testing::TestWithParam<AssemblyCase> {};

TEST_P(Preallocation, AssemblyNeedsNoMallocsAndLeavesNoSlotUnused) {
  const std::string path = meshPath(GetParam().mesh);
  const Mesh whole = readMesh(path);
  const Model model = parseModel(GetParam().model, "model.txt", whole);
  const RankMesh part = completeRankMesh(world(), scatterMesh(world(), path, CellSplit::Curve).mesh);
  const RankDofs dofs = numberDofs(world(), part, HeatProblem(part.mesh, model, ModelTerms::Nonlinear));
  int rank = 0;
  MPI_Comm_rank(world(), &rank);
  const ProcessShare share = shareOf(part, dofs, rank);
  // The context only points to backend and share. Both are declared before the solver, so they are
  // destroyed after it.
  PetscBackend backend(world(), part, dofs, "amg", 1e-10, 2000);
  SolverContext context;
  context.backend = &backend;
  context.share = &share;
  const std::unique_ptr<FieldSolver> solver = makeFieldSolver(part.mesh, model, SolverSettings(), context);
  std::vector<double> T = solver->initialField();
  // One solve is enough to have the matrices assembled; their statistics mean nothing earlier, so
  // they are read afterwards.
  if (model.transient) solver->advance(T, fixedStep(model, 1), nullptr);
  else solver->solveSteady(T);
  const std::vector<MatrixStats> stats = backend.matrixStats();
  EXPECT_EQ(stats.size(), model.nonlinear() ? 2u : 1u);  // the operator apart from P only for Newton
  for (const MatrixStats& s : stats) {
    // The two checks together make the preallocation exact: a row given too few slots shows up as
    // a malloc, one given too many as allocated entries that stay unused. The last check keeps an
    // empty matrix from passing with 0 equal to 0.
    EXPECT_EQ(s.mallocs, 0.0) << s.name;
    EXPECT_EQ(s.nonzeros, s.allocated) << s.name;
    EXPECT_GT(s.nonzeros, 0.0) << s.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Problems, Preallocation,
                         ::testing::Values(AssemblyCase{"plate2.msh", kPlateTransient},
                                           AssemblyCase{"box1.msh", kBoxSteady},
                                           AssemblyCase{"box1.msh", kBoxRadiating}));

// --- the command line ----------------------------------------------------------------

TEST(SplitArguments, PetscOptionsAndTheirValuesGoToPetsc) {
  struct Case {
    std::vector<const char*> argv;
    std::vector<std::string> thermal, petsc;
  };
  // The rows cover the ambiguous spots: -log_view is followed by another option and so takes no
  // value, while -ksp_rtol takes 1e-8 along. The program's own short options stay with their
  // values, and -0.5,0,0 is the value of --probe although it starts with a dash. The program name
  // stays in the first list only.
  const Case cases[] = {
      {{"thermal", "--backend", "petsc", "m.msh", "-ksp_monitor"}, {"thermal", "--backend", "petsc", "m.msh"}, {"-ksp_monitor"}},
      {{"thermal", "-pc_type", "gamg", "-v", "3", "m.msh"}, {"thermal", "-v", "3", "m.msh"}, {"-pc_type", "gamg"}},
      {{"thermal", "-v3", "-q", "--probe", "-0.5,0,0", "m.msh", "-log_view", "-ksp_rtol", "1e-8"},
       {"thermal", "-v3", "-q", "--probe", "-0.5,0,0", "m.msh"},
       {"-log_view", "-ksp_rtol", "1e-8"}},
      {{"thermal", "-m", "model.txt", "-t", "2", "m.msh"}, {"thermal", "-m", "model.txt", "-t", "2", "m.msh"}, {}},
  };
  for (const Case& c : cases) {
    const SplitArguments s = splitPetscArguments(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(s.thermal, c.thermal);
    EXPECT_EQ(s.petsc, c.petsc);
  }
}

}  // namespace
