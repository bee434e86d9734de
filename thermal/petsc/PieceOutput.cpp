/*
 * Writes a distributed result as one .vtu per rank that has cells, indexed by a .pvtu from rank 0,
 * and evaluates probe points across the ranks. The constructor cuts the rank's own cells out of
 * its local mesh and settles by collective calls which ranks have cells and which rank answers
 * each probe. Later calls reuse those stored answers: both writers take file names from pieceName,
 * so the index matches the pieces without further messages. gatherProbes reduces to rank 0, so
 * ranks without cells must call it too.
 */
#include "petsc/PieceOutput.h"

#include <filesystem>

#include "core/Error.h"
#include "output/Field.h"
#include "output/OutputFile.h"
#include "output/ResultCsv.h"
#include "output/TextFormat.h"
#include "output/VtuWriter.h"

namespace thermal {
namespace {

// The own cells of part and the nodes they use (the first cellNodes).
Mesh ownCellsOf(const RankMesh& part) {
  // Own cells and their nodes come first in the local mesh, so copying prefixes keeps every node
  // index valid without renumbering.
  const Mesh& m = part.mesh;
  Mesh out;
  out.file = m.file;
  out.dim = m.dim;
  out.groupNames = m.groupNames;
  out.xyz.assign(m.xyz.begin(), m.xyz.begin() + static_cast<std::ptrdiff_t>(3 * part.cellNodes));
  out.nodeTag.assign(m.nodeTag.begin(), m.nodeTag.begin() + static_cast<std::ptrdiff_t>(part.cellNodes));
  const std::size_t c = part.ownCells;
  const ElementList& cells = m.cells;
  out.cells.code.assign(cells.code.begin(), cells.code.begin() + static_cast<std::ptrdiff_t>(c));
  out.cells.group.assign(cells.group.begin(), cells.group.begin() + static_cast<std::ptrdiff_t>(c));
  out.cells.tag.assign(cells.tag.begin(), cells.tag.begin() + static_cast<std::ptrdiff_t>(c));
  // Even without cells the offset list keeps its c + 1 entries, here a single 0.
  if (c == 0) {
    out.cells.offset.assign(1, 0);
    return out;
  }
  // With offsets 0, 4, 8, 12 and c = 2 this keeps 0, 4, 8 and the first 8 node entries.
  out.cells.offset.assign(cells.offset.begin(), cells.offset.begin() + static_cast<std::ptrdiff_t>(c + 1));
  out.cells.nodes.assign(cells.nodes.begin(), cells.nodes.begin() + cells.offset[c]);
  return out;
}

// The piece arrays of writeVtu, as a .pvtu declares them.
std::string pvtuText(const std::vector<std::string>& pieces) {
  // Names, types and component counts must match the arrays in the pieces, so a field added in
  // writePiece has to be declared here too.
  std::string xml =
      "<?xml version=\"1.0\"?>\n"
      "<VTKFile type=\"PUnstructuredGrid\" version=\"1.0\" byte_order=\"LittleEndian\" header_type=\"UInt64\">\n"
      "  <PUnstructuredGrid GhostLevel=\"0\">\n"
      "    <PPointData Scalars=\"temperature\">\n"
      "      <PDataArray type=\"Float64\" Name=\"temperature\"/>\n"
      "    </PPointData>\n"
      "    <PCellData Scalars=\"region\">\n"
      "      <PDataArray type=\"Int32\" Name=\"region\"/>\n"
      "      <PDataArray type=\"Float64\" Name=\"heat_flux\" NumberOfComponents=\"3\"/>\n"
      "    </PCellData>\n"
      "    <PPoints>\n"
      "      <PDataArray type=\"Float64\" NumberOfComponents=\"3\"/>\n"
      "    </PPoints>\n";
  for (const std::string& p : pieces) xml += "    <Piece Source=\"" + xmlEscaped(p) + "\"/>\n";
  xml += "  </PUnstructuredGrid>\n</VTKFile>\n";
  return xml;
}

}  // namespace

PieceOutput::PieceOutput(MPI_Comm comm, const RankMesh& part, const std::string& base, bool transient,
                         const std::vector<std::array<double, 3>>& probes)
    : comm_(comm),
      base_(base),
      stem_(std::filesystem::path(base).filename().string()),
      transient_(transient),
      pieceMesh_(ownCellsOf(part)),
      collection_(base + ".pvd") {
  MPI_Comm_rank(comm, &rank_);
  MPI_Comm_size(comm, &size_);
  // A base ending in a slash, such as "out/", has an empty filename. The test comes before the
  // first collective call that exchanges data.
  if (stem_.empty()) throw InputError("output base '" + base + "' names no file");
  const int cells = pieceMesh_.cells.size() > 0 ? 1 : 0;
  std::vector<int> hasCells(static_cast<std::size_t>(size_));
  MPI_Allgather(&cells, 1, MPI_INT, hasCells.data(), 1, MPI_INT, comm);
  for (int r = 0; r < size_; ++r)
    if (hasCells[static_cast<std::size_t>(r)]) pieceRanks_.push_back(r);
  if (probes.empty()) return;

  // Each probe is evaluated by the lowest rank whose own cells hold it.
  if (pieceMesh_.cells.size() > 0) locator_ = std::make_unique<PointLocator>(pieceMesh_);
  // size_ stands for "not found": it exceeds every rank, so the minimum picks a finder if there is
  // one. With 4 ranks and finds on 1 and 3, the minimum of 4, 1, 4, 3 is 1.
  std::vector<int> found(probes.size(), size_);
  probeAt_.resize(probes.size());
  for (std::size_t k = 0; k < probes.size() && locator_; ++k) {
    // A miss must not leave the constructor here, or the other ranks would wait in MPI_Allreduce.
    try {
      probeAt_[k] = locator_->locate(probes[k]);
      found[k] = rank_;
    } catch (const InputError&) {
      // another rank may hold it
    }
  }
  probeRank_.assign(probes.size(), size_);
  MPI_Allreduce(found.data(), probeRank_.data(), static_cast<int>(probes.size()), MPI_INT, MPI_MIN, comm);
  // A point no rank holds: the locator's own message, from every rank with
  // cells (together() passes on the lowest one's).
  for (std::size_t k = 0; k < probes.size(); ++k)
    if (probeRank_[k] == size_ && locator_) locator_->locate(probes[k]);
  if (rank_ == 0) probeCsv_ = std::make_unique<ProbeCsv>(base_, probes);
}

// Defined here because the header only forward-declares ProbeCsv, and unique_ptr needs the
// complete type to delete it.
PieceOutput::~PieceOutput() = default;

std::string PieceOutput::stepBase(int step) const {
  return transient_ ? stepStem(stem_, step) : stem_;
}

std::string PieceOutput::pieceName(int step, int rank) const { return stepBase(step) + "_" + std::to_string(rank) + ".vtu"; }

void PieceOutput::writePiece(int step, double, const std::vector<double>& T, const std::vector<double>& q) {
  if (pieceMesh_.cells.size() == 0) return;
  const std::filesystem::path folder = std::filesystem::path(base_).parent_path();
  // T covers every local node, but the piece's nodes are its first entries in the same order, so
  // it is passed uncut.
  const std::vector<Field> pointFields = {{"temperature", 1, T.data()}};
  const std::vector<Field> cellFields = {{"heat_flux", 3, q.data()}};
  writeVtu((folder / pieceName(step, rank_)).string(), pieceMesh_, pointFields, cellFields);
}

void PieceOutput::writeCollection(int step, double time) {
  if (rank_ != 0) return;
  const std::filesystem::path folder = std::filesystem::path(base_).parent_path();
  std::vector<std::string> pieces;
  for (const int r : pieceRanks_) pieces.push_back(pieceName(step, r));
  replaceFile((folder / (stepBase(step) + ".pvtu")).string(), pvtuText(pieces));
  // Added after the .pvtu is written, so a failed write that throws leaves the step out of the
  // collection.
  if (transient_) collection_.add(step, time, stepBase(step) + ".pvtu");
}

std::vector<double> PieceOutput::gatherProbes(double time, const std::vector<double>& T) {
  const std::size_t n = probeRank_.size();
  // Every rank holds the same probe count, so all return here together and none is left in the
  // reduction.
  if (n == 0) return {};
  // Only the evaluating rank adds a value: the sum is that value exactly.
  std::vector<double> mine(n, 0.0), all(n, 0.0);
  for (std::size_t k = 0; k < n; ++k)
    if (probeRank_[k] == rank_) mine[k] = interpolate(pieceMesh_, probeAt_[k], T);
  MPI_Reduce(mine.data(), all.data(), static_cast<int>(n), MPI_DOUBLE, MPI_SUM, 0, comm_);
  // probeCsv_ exists on rank 0 only, so the other ranks must leave before it is used.
  if (rank_ != 0) return {};
  probeCsv_->addRow(time, all);
  probeCsv_->publish();
  return all;
}

std::vector<std::string> PieceOutput::paths() const {
  std::vector<std::string> paths;
  if (transient_) paths.push_back(collection_.path());
  else paths.push_back((std::filesystem::path(base_).parent_path() / (stepBase(0) + ".pvtu")).string());
  if (probeCsv_) paths.push_back(probeCsv_->path());
  return paths;
}

}  // namespace thermal
