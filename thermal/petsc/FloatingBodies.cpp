#include "petsc/FloatingBodies.h"

#include <algorithm>
#include <limits>
#include <set>

#include "assembly/Solvability.h"
#include "model/Model.h"
#include "mesh/Mesh.h"
#include "petsc/Exchange.h"

namespace thermal {
namespace {

constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();

// What a node knows of its body: whether something holds it and its
// lowest node tag so far.
struct BodyMark {
  std::int64_t held = 0;
  std::int64_t lowestTag = kNone;
};

BodyMark joined(const BodyMark& a, const BodyMark& b) {
  return {std::max(a.held, b.held), std::min(a.lowestTag, b.lowestTag)};
}

bool operator!=(const BodyMark& a, const BodyMark& b) { return a.held != b.held || a.lowestTag != b.lowestTag; }

// Every node takes the mark of its local body (the rank's cells, own and
// halo, joined through their nodes).
void spreadOverLocalBodies(NodeSets& sets, std::vector<BodyMark>& mark) {
  std::vector<BodyMark> body(mark.size());
  for (std::size_t i = 0; i < mark.size(); ++i) {
    BodyMark& b = body[static_cast<std::size_t>(sets.root(static_cast<std::int32_t>(i)))];
    b = joined(b, mark[i]);
  }
  for (std::size_t i = 0; i < mark.size(); ++i) mark[i] = body[static_cast<std::size_t>(sets.root(static_cast<std::int32_t>(i)))];
}

// The copies of a node on other ranks join their marks at its owner, and
// take the owner's back. Returns whether any rank's marks changed.
bool joinCopies(MPI_Comm comm, const RankMesh& part, std::vector<BodyMark>& mark) {
  int size = 1;
  MPI_Comm_size(comm, &size);
  struct Sent {
    std::int64_t global;
    BodyMark mark;
  };
  std::vector<std::vector<Sent>> out(static_cast<std::size_t>(size));
  for (std::size_t i = part.ownNodes; i < mark.size(); ++i)
    out[static_cast<std::size_t>(part.nodeOwner[i])].push_back({part.nodeGlobal[i], mark[i]});
  bool changed = false;
  for (const std::vector<Sent>& from : exchangeValues(comm, out))
    for (const Sent& s : from) {
      BodyMark& own = mark[static_cast<std::size_t>(s.global - part.nodeStart)];
      const BodyMark j = joined(own, s.mark);
      changed = changed || j != own;
      own = j;
    }
  const std::vector<int> owners(part.nodeOwner.begin() + static_cast<std::ptrdiff_t>(part.ownNodes), part.nodeOwner.end());
  const std::vector<std::int64_t> keys(part.nodeGlobal.begin() + static_cast<std::ptrdiff_t>(part.ownNodes), part.nodeGlobal.end());
  const std::vector<BodyMark> back = askOwners<BodyMark>(
      comm, owners, keys, [&](std::int64_t global) { return mark[static_cast<std::size_t>(global - part.nodeStart)]; });
  for (std::size_t k = 0; k < back.size(); ++k) {
    BodyMark& copy = mark[part.ownNodes + k];
    changed = changed || back[k] != copy;
    copy = back[k];
  }
  int mine = changed ? 1 : 0, any = 0;
  MPI_Allreduce(&mine, &any, 1, MPI_INT, MPI_LOR, comm);
  return any != 0;
}

// The bodies whose faces see each other in one enclosure of radiation
// between surfaces are one body, and an open enclosure holds them (as in
// assembly/Solvability.cpp): the marks of the first nodes of every
// enclosure's faces joined over the ranks. Returns whether any rank's
// marks changed.
bool joinEnclosures(MPI_Comm comm, const Mesh& mesh, const Model& model, std::vector<BodyMark>& mark) {
  const std::vector<int> ids = model.enclosureIds();
  std::vector<std::int64_t> held(ids.size(), 0), lowest(ids.size(), kNone);
  std::vector<std::pair<std::size_t, std::size_t>> faces;  // (enclosure, first node)
  for (std::size_t p = 0; p < mesh.pieces.size(); ++p)
    for (const CavityGroup& c : model.cavity)
      if (c.group == mesh.pieces.group[p]) {
        const std::size_t k = static_cast<std::size_t>(std::lower_bound(ids.begin(), ids.end(), c.enclosure) - ids.begin());
        const std::size_t node = static_cast<std::size_t>(mesh.pieces.nodesOf(p)[0]);
        faces.push_back({k, node});
        held[k] = std::max(held[k], mark[node].held);
        lowest[k] = std::min(lowest[k], mark[node].lowestTag);
      }
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const std::size_t entry = model.cavityAmbient.size() == 1 ? 0 : k;
    if (entry < model.cavityAmbient.size() && !model.cavityClosed[entry]) held[k] = 1;
  }
  MPI_Allreduce(MPI_IN_PLACE, held.data(), static_cast<int>(held.size()), MPI_INT64_T, MPI_MAX, comm);
  MPI_Allreduce(MPI_IN_PLACE, lowest.data(), static_cast<int>(lowest.size()), MPI_INT64_T, MPI_MIN, comm);
  bool changed = false;
  for (const auto& [k, node] : faces) {
    const BodyMark j = joined(mark[node], BodyMark{held[k], lowest[k]});
    changed = changed || j != mark[node];
    mark[node] = j;
  }
  int mine = changed ? 1 : 0, any = 0;
  MPI_Allreduce(&mine, &any, 1, MPI_INT, MPI_LOR, comm);
  return any != 0;
}

// The two sides of a contact face whose conductance is not the constant 0
// are one body (as in the single process's check).
void joinContactSides(const HeatProblem& problem, NodeSets& sets) {
  const ElementList& faces = problem.mesh().contacts;
  for (const ContactFaces& cf : problem.contact()) {
    const Expression& h = cf.group->conductance;
    if (h.isConstant() && h(0, 0, 0, 0) == 0.0) continue;
    for (const std::int32_t f : cf.faces) {
      const std::size_t face = static_cast<std::size_t>(f);
      sets.join(faces.nodesOf(face)[0], faces.nodesOf(face)[faces.nodeCount(face) / 2]);
    }
  }
}

// The union over all ranks of a set of values.
template <class T>
std::set<T> unionOver(MPI_Comm comm, const std::set<T>& mine, MPI_Datatype type) {
  int size = 1;
  MPI_Comm_size(comm, &size);
  const std::vector<T> local(mine.begin(), mine.end());
  const int n = static_cast<int>(local.size());
  std::vector<int> counts(static_cast<std::size_t>(size)), starts(static_cast<std::size_t>(size), 0);
  MPI_Allgather(&n, 1, MPI_INT, counts.data(), 1, MPI_INT, comm);
  for (std::size_t r = 1; r < counts.size(); ++r) starts[r] = starts[r - 1] + counts[r - 1];
  std::vector<T> all(static_cast<std::size_t>(starts.back() + counts.back()));
  MPI_Allgatherv(local.data(), n, type, all.data(), counts.data(), starts.data(), type, comm);
  return std::set<T>(all.begin(), all.end());
}

}  // namespace

std::string floatingBodyMessage(MPI_Comm comm, const RankMesh& part, const HeatProblem& problem) {
  if (problem.model().transient) return "";
  const Mesh& mesh = part.mesh;
  NodeSets sets = bodiesOf(mesh, problem.masters());
  joinContactSides(problem, sets);
  const std::vector<char> holds = holdingNodes(problem);
  std::vector<BodyMark> mark(mesh.nodeCount());
  for (std::size_t i = 0; i < mark.size(); ++i) mark[i] = {holds[i] ? 1 : 0, mesh.nodeTag[i]};
  do {
    do spreadOverLocalBodies(sets, mark);
    while (joinCopies(comm, part, mark));
  } while (joinEnclosures(comm, mesh, problem.model(), mark));

  // The first free body by cell tag, the groups of its cells, the others.
  struct {
    std::int64_t cell = kNone, body = kNone;
  } first;
  for (std::size_t e = 0; e < part.ownCells; ++e) {
    const BodyMark& m = mark[static_cast<std::size_t>(mesh.cells.nodesOf(e)[0])];
    if (!m.held && mesh.cells.tag[e] < first.cell) first = {mesh.cells.tag[e], m.lowestTag};
  }
  std::int64_t firstCell = kNone;
  MPI_Allreduce(&first.cell, &firstCell, 1, MPI_INT64_T, MPI_MIN, comm);
  if (firstCell == kNone) return "";
  const std::int64_t mine = first.cell == firstCell ? first.body : kNone;
  std::int64_t loose = kNone;
  MPI_Allreduce(&mine, &loose, 1, MPI_INT64_T, MPI_MIN, comm);
  std::set<int> groups;
  std::set<std::int64_t> others;
  int rank = 0, size = 1;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm_size(comm, &size);
  int holder = size;  // the rank that owns the node
  for (std::size_t e = 0; e < part.ownCells; ++e) {
    const BodyMark& m = mark[static_cast<std::size_t>(mesh.cells.nodesOf(e)[0])];
    if (m.held) continue;
    if (m.lowestTag == loose) groups.insert(mesh.cells.group[e]);
    else others.insert(m.lowestTag);
  }
  for (std::size_t i = 0; i < part.ownNodes; ++i)
    if (mesh.nodeTag[i] == loose) holder = rank;
  int from = size;
  MPI_Allreduce(&holder, &from, 1, MPI_INT, MPI_MIN, comm);
  double at[3] = {0, 0, 0};
  for (std::size_t i = 0; i < part.ownNodes && holder == rank; ++i)
    if (mesh.nodeTag[i] == loose) std::copy_n(mesh.point(i), 3, at);
  MPI_Bcast(at, 3, MPI_DOUBLE, from < size ? from : 0, comm);
  groups = unionOver(comm, groups, MPI_INT);
  others = unionOver(comm, others, MPI_INT64_T);
  return looseBodyMessage(mesh, groups, loose, at, others.size());
}

}  // namespace thermal
