#include "petsc/RankDofs.h"

#include <unordered_map>

#include "linalg/Ordering.h"
#include "mesh/Mesh.h"
#include "petsc/Exchange.h"

namespace thermal {
namespace {

// What the owner of a node tells the other ranks that hold it.
struct NodeDof {
  std::int64_t dof;
  std::int64_t placeTag;  // the tag of the node whose place gives a fixed value, or -1
  std::int32_t fixed;
  std::int32_t padding;
};

}  // namespace

RankDofs numberDofs(MPI_Comm comm, const RankMesh& part, const HeatProblem& problem) {
  const Mesh& mesh = part.mesh;
  const std::size_t n = mesh.nodeCount();
  RankDofs d;
  d.dof.assign(n, -1);
  d.fixed.assign(n, -1);
  d.ownRow.assign(n, -1);
  d.place.assign(n, -1);

  // 1. Owned nodes: prescribed by a local piece, else free when in a local
  //    cell (every cell at an owned node is local). A periodic class is
  //    owned whole: its master takes the row, its members share it.
  const std::vector<std::int32_t>& masters = problem.masters();
  const auto masterOf = [&](std::size_t v) { return masters.empty() ? v : static_cast<std::size_t>(masters[v]); };
  const std::vector<std::int32_t>& fixedNodes = problem.fixedNodes();
  const std::vector<std::int32_t>& fixedCondition = problem.fixedCondition();
  for (std::size_t k = 0; k < fixedNodes.size(); ++k) {
    const std::size_t node = static_cast<std::size_t>(fixedNodes[k]);
    if (node >= part.ownNodes) continue;
    d.fixed[node] = fixedCondition[k];
    if (!masters.empty()) d.place[node] = problem.fixedPlace(k);
  }
  std::vector<char> inCell(part.ownNodes, 0);
  for (const std::int32_t v : mesh.cells.nodes)
    if (masterOf(static_cast<std::size_t>(v)) < part.ownNodes) inCell[masterOf(static_cast<std::size_t>(v))] = 1;
  // The owned rows follow a Hilbert curve through the owned nodes, not the
  // mesh's numbering: the rows that couple lie close in memory, which the
  // multigrid set-up and the products profit from (several times faster
  // than in gmsh's order).
  const std::vector<double> ownXyz(mesh.xyz.begin(), mesh.xyz.begin() + static_cast<std::ptrdiff_t>(3 * part.ownNodes));
  std::int64_t rows = 0, fixedHere = 0;
  for (const std::int32_t node : hilbertOrder(ownXyz)) {
    const std::size_t i = static_cast<std::size_t>(node);
    if (d.fixed[i] >= 0) ++fixedHere;
    else if (inCell[i] && masterOf(i) == i) d.ownRow[i] = static_cast<std::int32_t>(rows++);
  }

  // 2. Rank ranges.
  d.ownDofs = rows;
  MPI_Exscan(&rows, &d.dofStart, 1, MPI_INT64_T, MPI_SUM, comm);
  int rank = 0;
  MPI_Comm_rank(comm, &rank);
  if (rank == 0) d.dofStart = 0;
  MPI_Allreduce(&rows, &d.globalDofs, 1, MPI_INT64_T, MPI_SUM, comm);
  MPI_Allreduce(&fixedHere, &d.globalFixed, 1, MPI_INT64_T, MPI_SUM, comm);
  for (std::size_t i = 0; i < part.ownNodes; ++i)
    if (d.ownRow[i] >= 0) d.dof[i] = d.dofStart + d.ownRow[i];
  for (std::size_t i = 0; i < part.ownNodes; ++i)
    if (d.fixed[i] < 0 && masterOf(i) != i) d.dof[i] = d.dof[masterOf(i)];

  // 3. The other local nodes, from their owners.
  const std::vector<int> owners(part.nodeOwner.begin() + static_cast<std::ptrdiff_t>(part.ownNodes), part.nodeOwner.end());
  const std::vector<std::int64_t> keys(part.nodeGlobal.begin() + static_cast<std::ptrdiff_t>(part.ownNodes), part.nodeGlobal.end());
  const std::vector<NodeDof> answers = askOwners<NodeDof>(comm, owners, keys, [&](std::int64_t global) {
    const std::size_t i = static_cast<std::size_t>(global - part.nodeStart);
    const std::int64_t placeTag = d.place[i] >= 0 ? mesh.nodeTag[static_cast<std::size_t>(d.place[i])] : -1;
    return NodeDof{d.dof[i], placeTag, d.fixed[i], 0};
  });
  std::unordered_map<std::int64_t, std::int32_t> indexOf;  // the tied nodes, all local with their classes
  for (std::size_t v = 0; v < masters.size(); ++v)
    if (masterOf(v) != v) {
      indexOf.emplace(mesh.nodeTag[v], static_cast<std::int32_t>(v));
      indexOf.emplace(mesh.nodeTag[masterOf(v)], static_cast<std::int32_t>(masterOf(v)));
    }
  for (std::size_t k = 0; k < answers.size(); ++k) {
    const std::size_t i = part.ownNodes + k;
    d.dof[i] = answers[k].dof;
    d.fixed[i] = answers[k].fixed;
    if (answers[k].placeTag >= 0) {
      const auto at = indexOf.find(answers[k].placeTag);
      d.place[i] = at != indexOf.end() ? at->second : static_cast<std::int32_t>(i);
    }
  }
  return d;
}

ProcessShare shareOf(const RankMesh& part, const RankDofs& dofs, int rank) {
  ProcessShare share;
  share.fixedCondition = dofs.fixed;
  share.fixedPlace = dofs.place;
  share.ownCells = part.ownCells;
  share.ownNodes = part.ownNodes;
  const ElementList& pieces = part.mesh.pieces;
  share.countedPieces.assign(pieces.size(), 0);
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    const std::int32_t* v = pieces.nodesOf(p);
    std::size_t lowest = static_cast<std::size_t>(v[0]);
    for (int a = 1; a < pieces.nodeCount(p); ++a)
      if (part.nodeGlobal[static_cast<std::size_t>(v[a])] < part.nodeGlobal[lowest]) lowest = static_cast<std::size_t>(v[a]);
    share.countedPieces[p] = part.nodeOwner[lowest] == rank ? 1 : 0;
  }
  const ElementList& contacts = part.mesh.contacts;
  share.countedContacts.assign(contacts.size(), 0);
  for (std::size_t f = 0; f < contacts.size(); ++f) {
    const std::int32_t* v = contacts.nodesOf(f);
    std::size_t lowest = static_cast<std::size_t>(v[0]);
    for (int a = 1; a < contacts.nodeCount(f); ++a)
      if (part.nodeGlobal[static_cast<std::size_t>(v[a])] < part.nodeGlobal[lowest]) lowest = static_cast<std::size_t>(v[a]);
    share.countedContacts[f] = part.nodeOwner[lowest] == rank ? 1 : 0;
  }
  return share;
}

}  // namespace thermal
