#include "petsc/Distribute.h"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <unordered_map>

#include "fem/CellCheck.h"
#include "mesh/MshReader.h"
#include "petsc/Collective.h"
#include "petsc/Exchange.h"
#include "petsc/MeshParts.h"
#include "petsc/Partition.h"

namespace thermal {
namespace {

// Element indices by part, in ascending order within each part.
std::vector<std::vector<std::int64_t>> bucketByPart(const std::vector<int>& part, int parts) {
  std::vector<std::vector<std::int64_t>> buckets(static_cast<std::size_t>(parts));
  for (std::size_t e = 0; e < part.size(); ++e) buckets[static_cast<std::size_t>(part[e])].push_back(static_cast<std::int64_t>(e));
  return buckets;
}

void broadcastBytes(MPI_Comm comm, Bytes& bytes) {
  std::uint64_t n = bytes.size();
  MPI_Bcast(&n, 1, MPI_UINT64_T, 0, comm);
  bytes.resize(n);
  MPI_Bcast(bytes.data(), static_cast<int>(n), MPI_CHAR, 0, comm);
}

// --- node owners ---------------------------------------------------------------

// The owner of every node of own: each node tag is sent to a directory rank
// (tag mod size) which picks the lowest rank having the node in a cell (the
// lowest having it at all when none does).
std::vector<int> nodeOwners(MPI_Comm comm, const Mesh& own, const TiedNodes& ties) {
  const int size = sizeOf(comm);
  const std::size_t n = own.nodeCount();
  if (size == 1) return std::vector<int>(n, 0);
  std::vector<char> inCell(n, 0);
  for (const std::int32_t v : own.cells.nodes) inCell[static_cast<std::size_t>(v)] = 1;

  // 1. Requests: tag * 2 + (1 when not in a cell), to the tag's directory;
  //    a periodic class's members ask by their master's tag.
  std::vector<std::int64_t> key(n);
  for (std::size_t i = 0; i < n; ++i) key[i] = ties.tag.empty() ? own.nodeTag[i] : ties.masterOf(own.nodeTag[i]);
  std::vector<std::vector<std::int64_t>> requests(static_cast<std::size_t>(size));
  for (std::size_t i = 0; i < n; ++i)
    requests[static_cast<std::size_t>(key[i] % size)].push_back(2 * key[i] + (inCell[i] ? 0 : 1));
  const std::vector<std::vector<std::int64_t>> asked = exchangeValues(comm, requests);

  // 2. The directory's choice per tag: smallest (tag, not-in-cell, rank).
  struct Claim {
    std::int64_t key;  // tag * 2 + not-in-cell
    int rank;
  };
  std::vector<Claim> claims;
  for (std::size_t r = 0; r < asked.size(); ++r)
    for (const std::int64_t key : asked[r]) claims.push_back({key, static_cast<int>(r)});
  std::sort(claims.begin(), claims.end(),
            [](const Claim& a, const Claim& b) { return a.key != b.key ? a.key < b.key : a.rank < b.rank; });
  std::vector<std::int64_t> tags;
  std::vector<int> owner;
  for (const Claim& c : claims)
    if (tags.empty() || tags.back() != c.key / 2) {
      tags.push_back(c.key / 2);
      owner.push_back(c.rank);
    }

  // 3. Answers in the order asked, back to the askers.
  std::vector<std::vector<std::int32_t>> answers(asked.size());
  for (std::size_t r = 0; r < asked.size(); ++r)
    for (const std::int64_t key : asked[r]) {
      const std::size_t at = static_cast<std::size_t>(std::lower_bound(tags.begin(), tags.end(), key / 2) - tags.begin());
      answers[r].push_back(owner[at]);
    }
  const std::vector<std::vector<std::int32_t>> got = exchangeValues(comm, answers);
  std::vector<int> result(n);
  std::vector<std::size_t> next(static_cast<std::size_t>(size), 0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t d = static_cast<std::size_t>(key[i] % size);
    result[i] = got[d][next[d]++];
  }
  return result;
}

// --- halo ----------------------------------------------------------------------

// The elements of list that touch a node owned by each other rank.
std::vector<std::vector<std::int64_t>> elementsTouching(const ElementList& list, const std::vector<int>& owner,
                                                        int rank, int size) {
  std::vector<std::vector<std::int64_t>> touching(static_cast<std::size_t>(size));
  std::vector<int> met;
  for (std::size_t e = 0; e < list.size(); ++e) {
    const std::int32_t* v = list.nodesOf(e);
    met.clear();
    for (int k = 0, m = list.nodeCount(e); k < m; ++k) {
      const int o = owner[static_cast<std::size_t>(v[k])];
      if (o != rank && std::find(met.begin(), met.end(), o) == met.end()) met.push_back(o);
    }
    for (const int o : met) touching[static_cast<std::size_t>(o)].push_back(static_cast<std::int64_t>(e));
  }
  return touching;
}

// For every other rank: the own cells and pieces touching its nodes, their
// nodes and the owners of those nodes.
std::vector<Bytes> packHalos(const Mesh& own, const std::vector<int>& owner, int rank, int size) {
  const auto cells = elementsTouching(own.cells, owner, rank, size);
  const auto pieces = elementsTouching(own.pieces, owner, rank, size);
  const auto contacts = elementsTouching(own.contacts, owner, rank, size);
  std::vector<Bytes> out(static_cast<std::size_t>(size));
  std::vector<std::int32_t> mark(own.nodeCount(), -1);
  for (int d = 0; d < size; ++d) {
    const std::size_t ud = static_cast<std::size_t>(d);
    if (cells[ud].empty() && pieces[ud].empty() && contacts[ud].empty()) continue;
    const Mesh part = extractElements(own, cells[ud], pieces[ud], contacts[ud], mark);
    std::vector<std::int32_t> partOwner(part.nodeCount());
    for (std::size_t i = 0; i < part.nodeCount(); ++i) {
      const auto at = std::lower_bound(own.nodeTag.begin(), own.nodeTag.end(), part.nodeTag[i]);
      partOwner[i] = owner[static_cast<std::size_t>(at - own.nodeTag.begin())];
    }
    Packer p;
    packMesh(part, p);
    p.putVector(partOwner);
    out[ud] = p.release();
  }
  return out;
}

// Appends the halo parts received (by source rank) to the local mesh.
void mergeHalos(const std::vector<Bytes>& received, int rank, Mesh& local, std::vector<int>& owner) {
  bool any = false;
  for (std::size_t s = 0; s < received.size(); ++s) any = any || (static_cast<int>(s) != rank && !received[s].empty());
  if (!any) return;
  std::unordered_map<std::int64_t, std::int32_t> indexOf;
  indexOf.reserve(local.nodeCount() * 2);
  for (std::size_t i = 0; i < local.nodeCount(); ++i) indexOf.emplace(local.nodeTag[i], static_cast<std::int32_t>(i));
  for (std::size_t s = 0; s < received.size(); ++s) {
    if (static_cast<int>(s) == rank || received[s].empty()) continue;
    Unpacker in(received[s]);
    const Mesh part = unpackMesh(in);
    const std::vector<std::int32_t> partOwner = in.getVector<std::int32_t>();
    std::vector<std::int32_t> map(part.nodeCount());
    for (std::size_t i = 0; i < part.nodeCount(); ++i) {
      const auto [it, fresh] = indexOf.emplace(part.nodeTag[i], static_cast<std::int32_t>(local.nodeCount()));
      if (fresh) {
        local.nodeTag.push_back(part.nodeTag[i]);
        local.xyz.insert(local.xyz.end(), part.point(i), part.point(i) + 3);
        owner.push_back(partOwner[i]);
      }
      map[i] = it->second;
    }
    appendElements(part.cells, map, local.cells);
    appendElements(part.pieces, map, local.pieces);
    appendElements(part.contacts, map, local.contacts);
  }
}

// Every member of each periodic class that a local node belongs to, as a
// node (owned by the class's owner) where the rank does not have it yet.
void addTiedNodes(const TiedNodes& ties, Mesh& local, std::vector<int>& owner) {
  if (ties.tag.empty()) return;
  std::unordered_map<std::int64_t, int> classOwner;  // by master tag
  std::unordered_map<std::int64_t, std::int32_t> indexOf;
  for (std::size_t i = 0; i < local.nodeCount(); ++i) {
    const std::int64_t master = ties.masterOf(local.nodeTag[i]);
    if (master == local.nodeTag[i] && !std::binary_search(ties.tag.begin(), ties.tag.end(), master)) continue;
    classOwner.emplace(master, owner[i]);
    indexOf.emplace(local.nodeTag[i], static_cast<std::int32_t>(i));
  }
  for (std::size_t k = 0; k < ties.tag.size(); ++k) {
    const auto cls = classOwner.find(ties.master[k]);
    if (cls == classOwner.end() || indexOf.count(ties.tag[k])) continue;
    local.nodeTag.push_back(ties.tag[k]);
    local.xyz.insert(local.xyz.end(), &ties.xyz[3 * k], &ties.xyz[3 * k] + 3);
    owner.push_back(cls->second);
  }
}

// The local mesh's periodic pairs: each tied member with its master, each
// pair a link of its own (so that no mid-side node is paired again: the
// whole mesh's classes hold those already).
void tieLocalNodes(const TiedNodes& ties, Mesh& local) {
  if (!ties.tied) return;
  local.periodic = PeriodicNodes();
  local.periodic.unused = ties.unused.empty() ? std::string("the mesh's $Periodic section") : ties.unused;
  if (ties.tag.empty()) return;
  std::unordered_map<std::int64_t, std::int32_t> indexOf;
  for (std::size_t i = 0; i < local.nodeCount(); ++i)
    if (std::binary_search(ties.tag.begin(), ties.tag.end(), local.nodeTag[i]))
      indexOf.emplace(local.nodeTag[i], static_cast<std::int32_t>(i));
  for (const auto& [tag, index] : indexOf) {
    const std::int64_t master = ties.masterOf(tag);
    if (master == tag) continue;
    local.periodic.slave.push_back(index);
    local.periodic.master.push_back(indexOf.at(master));
  }
  // a fixed order whatever the map's
  std::vector<std::size_t> order(local.periodic.slave.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return local.periodic.slave[a] < local.periodic.slave[b]; });
  std::vector<std::int32_t> slave, master;
  for (const std::size_t k : order) {
    slave.push_back(local.periodic.slave[k]);
    master.push_back(local.periodic.master[k]);
    local.periodic.link.push_back(static_cast<std::int32_t>(local.periodic.link.size()));
  }
  local.periodic.slave = std::move(slave);
  local.periodic.master = std::move(master);
}

// --- local order and numbers ---------------------------------------------------

// Node order: owned nodes, the other nodes of the own cells, the rest; by
// ascending tag within each group.
std::vector<std::int32_t> localOrder(const Mesh& mesh, const std::vector<int>& owner, std::size_t ownCells, int rank,
                                     std::size_t& owned, std::size_t& cellNodes) {
  const std::size_t n = mesh.nodeCount();
  std::vector<int> group(n, 2);
  for (std::size_t c = 0; c < ownCells; ++c) {
    const std::int32_t* v = mesh.cells.nodesOf(c);
    for (int k = 0, m = mesh.cells.nodeCount(c); k < m; ++k) group[static_cast<std::size_t>(v[k])] = 1;
  }
  for (std::size_t i = 0; i < n; ++i)
    if (owner[i] == rank) group[i] = 0;
  // by tag (the nodes mostly come ascending already), then by group,
  // keeping the tag order in each
  std::vector<std::int32_t> byTag(n);
  std::iota(byTag.begin(), byTag.end(), 0);
  if (!std::is_sorted(mesh.nodeTag.begin(), mesh.nodeTag.end()))
    std::sort(byTag.begin(), byTag.end(), [&](std::int32_t a, std::int32_t b) {
      return mesh.nodeTag[static_cast<std::size_t>(a)] < mesh.nodeTag[static_cast<std::size_t>(b)];
    });
  owned = static_cast<std::size_t>(std::count(group.begin(), group.end(), 0));
  cellNodes = owned + static_cast<std::size_t>(std::count(group.begin(), group.end(), 1));
  std::size_t next[3] = {0, owned, cellNodes};
  std::vector<std::int32_t> order(n);
  for (const std::int32_t i : byTag) order[next[group[static_cast<std::size_t>(i)]]++] = i;
  return order;
}

// Puts the nodes of mesh (and owner) in the given order.
void reorderNodes(const std::vector<std::int32_t>& order, Mesh& mesh, std::vector<int>& owner) {
  const std::size_t n = order.size();
  std::vector<std::int32_t> newIndex(n);
  std::vector<double> xyz(3 * n);
  std::vector<std::int64_t> tag(n);
  std::vector<int> own(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t from = static_cast<std::size_t>(order[i]);
    newIndex[from] = static_cast<std::int32_t>(i);
    std::copy_n(mesh.point(from), 3, &xyz[3 * i]);
    tag[i] = mesh.nodeTag[from];
    own[i] = owner[from];
  }
  mesh.xyz = std::move(xyz);
  mesh.nodeTag = std::move(tag);
  owner = std::move(own);
  for (std::int32_t& v : mesh.cells.nodes) v = newIndex[static_cast<std::size_t>(v)];
  for (std::int32_t& v : mesh.pieces.nodes) v = newIndex[static_cast<std::size_t>(v)];
  for (std::int32_t& v : mesh.contacts.nodes) v = newIndex[static_cast<std::size_t>(v)];
}

std::int64_t sumOver(MPI_Comm comm, std::int64_t value) {
  std::int64_t total = 0;
  MPI_Allreduce(&value, &total, 1, MPI_INT64_T, MPI_SUM, comm);
  return total;
}

// Global node numbers: owned nodes by rank ranges, the others from their
// owners.
void numberNodes(MPI_Comm comm, RankMesh& part) {
  const std::int64_t owned = static_cast<std::int64_t>(part.ownNodes);
  std::int64_t start = 0;
  MPI_Exscan(&owned, &start, 1, MPI_INT64_T, MPI_SUM, comm);
  if (rankOf(comm) == 0) start = 0;
  part.nodeStart = start;
  const Mesh& mesh = part.mesh;
  part.nodeGlobal.assign(mesh.nodeCount(), -1);
  for (std::size_t i = 0; i < part.ownNodes; ++i) part.nodeGlobal[i] = start + static_cast<std::int64_t>(i);

  std::vector<int> askWho(part.nodeOwner.begin() + static_cast<std::ptrdiff_t>(part.ownNodes), part.nodeOwner.end());
  std::vector<std::int64_t> askTag(mesh.nodeTag.begin() + static_cast<std::ptrdiff_t>(part.ownNodes), mesh.nodeTag.end());
  const auto ownedTags = mesh.nodeTag.begin();
  const auto ownedEnd = ownedTags + static_cast<std::ptrdiff_t>(part.ownNodes);
  const std::vector<std::int64_t> numbers = askOwners<std::int64_t>(comm, askWho, askTag, [&](std::int64_t tag) {
    const auto at = std::lower_bound(ownedTags, ownedEnd, tag);
    return at != ownedEnd && *at == tag ? start + (at - ownedTags) : std::int64_t(-1);
  });
  for (std::size_t i = 0; i < numbers.size(); ++i) part.nodeGlobal[part.ownNodes + i] = numbers[i];
}

void packTies(const TiedNodes& ties, Packer& p) {
  p.put<int>(ties.tied ? 1 : 0);
  p.putVector(std::vector<char>(ties.unused.begin(), ties.unused.end()));
  p.putVector(ties.tag);
  p.putVector(ties.master);
  p.putVector(ties.xyz);
}

TiedNodes unpackTies(Unpacker& in) {
  TiedNodes ties;
  ties.tied = in.get<int>() != 0;
  const std::vector<char> unused = in.getVector<char>();
  ties.unused.assign(unused.begin(), unused.end());
  ties.tag = in.getVector<std::int64_t>();
  ties.master = in.getVector<std::int64_t>();
  ties.xyz = in.getVector<double>();
  return ties;
}

}  // namespace

std::int64_t TiedNodes::masterOf(std::int64_t nodeTag) const {
  const auto at = std::lower_bound(tag.begin(), tag.end(), nodeTag);
  return at != tag.end() && *at == nodeTag ? master[static_cast<std::size_t>(at - tag.begin())] : nodeTag;
}

TiedNodes tiedNodesOf(const Mesh& mesh, const std::vector<std::int32_t>& masters) {
  TiedNodes ties;
  ties.tied = true;
  ties.unused = mesh.periodic.unused;
  std::vector<char> member(masters.size(), 0);
  for (std::size_t v = 0; v < masters.size(); ++v)
    if (masters[v] != static_cast<std::int32_t>(v)) member[v] = member[static_cast<std::size_t>(masters[v])] = 1;
  for (std::size_t v = 0; v < masters.size(); ++v) {  // ascending index: ascending tag
    if (!member[v]) continue;
    ties.tag.push_back(mesh.nodeTag[v]);
    ties.master.push_back(mesh.nodeTag[static_cast<std::size_t>(masters[v])]);
    ties.xyz.insert(ties.xyz.end(), mesh.point(v), mesh.point(v) + 3);
  }
  return ties;
}

OwnPart scatterMesh(MPI_Comm comm, const std::string& path, CellSplit split, const WholeMeshStep& step) {
  const int rank = rankOf(comm);
  const int size = sizeOf(comm);
  Mesh whole;
  CellPartition cells;
  std::vector<int> pieces, contacts;
  TiedNodes ties;
  double times[2] = {0, 0};
  together(comm, [&] {
    if (rank != 0) return;
    const auto start = std::chrono::steady_clock::now();
    whole = readMesh(path);
    checkCells(whole);
    if (step) ties = step(whole);
    const auto read = std::chrono::steady_clock::now();
    cells = partitionCells(whole, size, split);
    pieces = size == 1 ? std::vector<int>(whole.pieces.size(), 0) : partitionPieces(whole, cells.part);
    contacts = size == 1 ? std::vector<int>(whole.contacts.size(), 0) : partitionContacts(whole, cells.part);
    times[0] = std::chrono::duration<double>(read - start).count();
    times[1] = std::chrono::duration<double>(std::chrono::steady_clock::now() - read).count();
  });
  MPI_Bcast(times, 2, MPI_DOUBLE, 0, comm);

  // The header (dimension, names, partitioner) to every rank.
  Bytes header;
  if (rank == 0) {
    Packer p;
    packMeshHeader(whole, p);
    p.putVector(std::vector<char>(cells.method.begin(), cells.method.end()));
    packTies(ties, p);
    header = p.release();
  }
  broadcastBytes(comm, header);
  OwnPart result;
  result.readSeconds = times[0];
  result.partitionSeconds = times[1];
  Unpacker in(header);
  unpackMeshHeader(in, result.mesh);
  const std::vector<char> method = in.getVector<char>();
  result.partitioner.assign(method.begin(), method.end());
  result.ties = unpackTies(in);

  // Each rank's elements and nodes, one rank after the other.
  Mesh own;
  if (rank == 0) {
    const auto cellsOf = bucketByPart(cells.part, size);
    const auto piecesOf = bucketByPart(pieces, size);
    const auto contactsOf = bucketByPart(contacts, size);
    std::vector<std::int32_t> mark(whole.nodeCount(), -1);
    for (int r = 1; r < size; ++r) {
      const std::size_t ur = static_cast<std::size_t>(r);
      Packer p;
      packMesh(extractElements(whole, cellsOf[ur], piecesOf[ur], contactsOf[ur], mark), p);
      sendBytes(comm, r, p.bytes());
    }
    own = extractElements(whole, cellsOf[0], piecesOf[0], contactsOf[0], mark);
    own.warnings = std::move(whole.warnings);  // rank 0 logs them
    // the pairs of a model without periodic = true are unused
    if (whole.periodic.present() && !ties.tied) own.warnings.push_back(whole.periodic.unused);
    whole = Mesh();
  } else {
    const Bytes bytes = receiveBytes(comm, 0);
    Unpacker part(bytes);
    own = unpackMesh(part);
  }
  own.file = result.mesh.file;
  own.dim = result.mesh.dim;
  own.groupNames = std::move(result.mesh.groupNames);
  result.mesh = std::move(own);
  return result;
}

RankMesh completeRankMesh(MPI_Comm comm, Mesh&& own, const TiedNodes& ties) {
  const int rank = rankOf(comm);
  const int size = sizeOf(comm);
  RankMesh part;
  part.globalCells = sumOver(comm, static_cast<std::int64_t>(own.cells.size()));
  part.globalPieces = sumOver(comm, static_cast<std::int64_t>(own.pieces.size()));

  // 1. Who owns each node.
  std::vector<int> owner = nodeOwners(comm, own, ties);
  // 2. The halo: elements of other ranks at the nodes owned here.
  const std::vector<Bytes> halos = exchangeBytes(comm, packHalos(own, owner, rank, size));
  part.ownCells = own.cells.size();
  part.mesh = std::move(own);
  mergeHalos(halos, rank, part.mesh, owner);
  addTiedNodes(ties, part.mesh, owner);
  // 3. The local order, then the global numbers.
  const std::vector<std::int32_t> order = localOrder(part.mesh, owner, part.ownCells, rank, part.ownNodes, part.cellNodes);
  reorderNodes(order, part.mesh, owner);
  tieLocalNodes(ties, part.mesh);
  part.nodeOwner = std::move(owner);
  numberNodes(comm, part);
  part.globalNodes = sumOver(comm, static_cast<std::int64_t>(part.ownNodes));
  return part;
}

}  // namespace thermal
