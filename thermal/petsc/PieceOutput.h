#pragma once
// The files of a distributed run. Each rank writes the piece of the field
// on its own cells, rank 0 the collection that ParaView and meshio open:
//   steady:    BASE_RANK.vtu and BASE.pvtu;
//   transient: BASE_NNNNNN_RANK.vtu and BASE_NNNNNN.pvtu per output time,
//              BASE.pvd listing them with their times.
// A node on a partition boundary is in the piece of every rank whose cells
// hold it, with the same value; a rank without cells writes no piece. Probe values are gathered to rank 0, which
// writes BASE_probes.csv.

#include <mpi.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "fem/PointLocator.h"
#include "mesh/Mesh.h"
#include "output/PvdCollection.h"
#include "petsc/RankMesh.h"

namespace thermal {

class ProbeCsv;

class PieceOutput {
public:
  // Locates the probes; throws InputError on every rank, naming the point,
  // when no rank's cells hold one. Collective.
  PieceOutput(MPI_Comm comm, const RankMesh& part, const std::string& base, bool transient,
              const std::vector<std::array<double, 3>>& probes);
  ~PieceOutput();
  PieceOutput(const PieceOutput&) = delete;
  PieceOutput& operator=(const PieceOutput&) = delete;

  // Writes this rank's piece (T at every local node, q 3 values per own
  // cell) and, on rank 0, the collection. Run inside together().
  void writePiece(int step, double time, const std::vector<double>& T, const std::vector<double>& q);
  void writeCollection(int step, double time);
  // The probe values on rank 0 (empty elsewhere); collective. Rank 0
  // also adds them to BASE_probes.csv.
  std::vector<double> gatherProbes(double time, const std::vector<double>& T);

  // The files rank 0 has written, for the log.
  std::vector<std::string> paths() const;

private:
  std::string stepBase(int step) const;  // BASE or BASE_NNNNNN
  std::string pieceName(int step, int rank) const;

  MPI_Comm comm_;
  int rank_ = 0, size_ = 1;
  std::string base_, stem_;
  bool transient_;
  Mesh pieceMesh_;                         // own cells, the nodes they use
  std::vector<int> pieceRanks_;            // the ranks with cells, which write pieces
  std::unique_ptr<PointLocator> locator_;  // over the own cells
  std::vector<int> probeRank_;             // rank that evaluates each probe
  std::vector<LocatedPoint> probeAt_;       // where this rank found each probe
  std::unique_ptr<ProbeCsv> probeCsv_;
  PvdCollection collection_;  // BASE.pvd of a transient run, on rank 0
};

}  // namespace thermal
