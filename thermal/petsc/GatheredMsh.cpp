#include "petsc/GatheredMsh.h"

#include <cstdint>

#include "output/MshResultWriter.h"

namespace thermal {
namespace {

template <class T>
MPI_Datatype typeOf();
template <>
MPI_Datatype typeOf<double>() { return MPI_DOUBLE; }
template <>
MPI_Datatype typeOf<std::int64_t>() { return MPI_INT64_T; }
template <>
MPI_Datatype typeOf<std::int32_t>() { return MPI_INT32_T; }
template <>
MPI_Datatype typeOf<std::uint8_t>() { return MPI_UINT8_T; }

// Every rank's values one after the other, in rank order, on rank 0.
template <class T>
std::vector<T> gatherToRoot(MPI_Comm comm, const std::vector<T>& mine) {
  int rank = 0, size = 1;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm_size(comm, &size);
  const int n = static_cast<int>(mine.size());
  std::vector<int> counts(static_cast<std::size_t>(size)), starts(static_cast<std::size_t>(size), 0);
  MPI_Gather(&n, 1, MPI_INT, counts.data(), 1, MPI_INT, 0, comm);
  std::vector<T> all;
  if (rank == 0) {
    for (int r = 1; r < size; ++r)
      starts[static_cast<std::size_t>(r)] = starts[static_cast<std::size_t>(r) - 1] + counts[static_cast<std::size_t>(r) - 1];
    all.resize(static_cast<std::size_t>(starts.back() + counts.back()));
  }
  MPI_Gatherv(mine.data(), n, typeOf<T>(), all.data(), counts.data(), starts.data(), typeOf<T>(), 0, comm);
  return all;
}

// The listed elements of a local list with their nodes renumbered to
// global numbers, gathered to rank 0.
ElementList gatherElements(MPI_Comm comm, const ElementList& list, const std::vector<std::int64_t>& nodeGlobal,
                           const std::vector<std::size_t>& which) {
  std::vector<std::uint8_t> code;
  std::vector<std::int32_t> group, count, nodes;
  std::vector<std::int64_t> tag;
  for (const std::size_t e : which) {
    code.push_back(list.code[e]);
    group.push_back(list.group[e]);
    tag.push_back(list.tag.empty() ? 0 : list.tag[e]);
    count.push_back(list.nodeCount(e));
    const std::int32_t* v = list.nodesOf(e);
    for (int a = 0; a < list.nodeCount(e); ++a) nodes.push_back(static_cast<std::int32_t>(nodeGlobal[static_cast<std::size_t>(v[a])]));
  }
  ElementList all;
  all.code = gatherToRoot(comm, code);
  all.group = gatherToRoot(comm, group);
  all.tag = gatherToRoot(comm, tag);
  all.nodes = gatherToRoot(comm, nodes);
  const std::vector<std::int32_t> counts = gatherToRoot(comm, count);
  all.offset.assign(1, 0);
  for (const std::int32_t c : counts) all.offset.push_back(all.offset.back() + c);
  return all;
}

}  // namespace

GatheredMsh::GatheredMsh(MPI_Comm comm, const RankMesh& part, const std::vector<char>& countedPieces,
                         const std::string& base, MshVersion version)
    : comm_(comm), part_(part) {
  MPI_Comm_rank(comm, &rank_);
  const Mesh& m = part.mesh;
  const std::vector<double> xyz(m.xyz.begin(), m.xyz.begin() + static_cast<std::ptrdiff_t>(3 * part.ownNodes));
  const std::vector<std::int64_t> tags(m.nodeTag.begin(), m.nodeTag.begin() + static_cast<std::ptrdiff_t>(part.ownNodes));
  std::vector<std::size_t> cells(part.ownCells), pieces;
  for (std::size_t e = 0; e < part.ownCells; ++e) cells[e] = e;
  for (std::size_t p = 0; p < m.pieces.size(); ++p)
    if (countedPieces.empty() || countedPieces[p]) pieces.push_back(p);
  whole_.xyz = gatherToRoot(comm, xyz);
  whole_.nodeTag = gatherToRoot(comm, tags);
  whole_.cells = gatherElements(comm, m.cells, part.nodeGlobal, cells);
  whole_.pieces = gatherElements(comm, m.pieces, part.nodeGlobal, pieces);
  whole_.file = m.file;
  whole_.dim = m.dim;
  whole_.groupNames = m.groupNames;
  if (rank_ == 0) writer_ = std::make_unique<MshResultWriter>(base, whole_, version);
}

GatheredMsh::~GatheredMsh() = default;

void GatheredMsh::addStep(double time, const std::vector<double>& T) {
  const std::vector<double> own(T.begin(), T.begin() + static_cast<std::ptrdiff_t>(part_.ownNodes));
  const std::vector<double> all = gatherToRoot(comm_, own);
  if (writer_) writer_->addStep(time, all);
}

void GatheredMsh::finish() {
  if (writer_) writer_->finish();
}

std::string GatheredMsh::path() const { return writer_ ? writer_->path() : std::string(); }

}  // namespace thermal
