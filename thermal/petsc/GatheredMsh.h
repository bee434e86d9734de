#pragma once
// BASE.msh of a distributed run: rank 0 gathers the mesh once (each rank's
// owned nodes in global order, its own cells, the pieces it counts) and the
// field at every output time, and writes the file the single-process run
// writes (MshResultWriter): the mesh and one $NodeData block per time.

#include <mpi.h>

#include <memory>
#include <string>
#include <vector>

#include "mesh/Mesh.h"
#include "output/MshResultWriter.h"
#include "petsc/RankMesh.h"

namespace thermal {

class GatheredMsh {
public:
  // countedPieces: per local piece, whether this rank gives it. Collective;
  // rank 0 creates the file (run it inside together()).
  GatheredMsh(MPI_Comm comm, const RankMesh& part, const std::vector<char>& countedPieces, const std::string& base,
              MshVersion version = MshVersion::V41);
  ~GatheredMsh();
  GatheredMsh(const GatheredMsh&) = delete;
  GatheredMsh& operator=(const GatheredMsh&) = delete;

  // T at every local node; collective, rank 0 appends the block.
  void addStep(double time, const std::vector<double>& T);
  // Puts the file in place with every step added (rank 0).
  void finish();
  // The file's path (on rank 0; empty elsewhere).
  std::string path() const;

private:
  MPI_Comm comm_;
  const RankMesh& part_;
  int rank_ = 0;
  Mesh whole_;  // on rank 0
  std::unique_ptr<MshResultWriter> writer_;
};

}  // namespace thermal
