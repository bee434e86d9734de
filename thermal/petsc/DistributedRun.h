#pragma once
// The distributed back end of thermal (--backend petsc): the run of
// app/Run.h on every rank of MPI_COMM_WORLD, each rank holding its part of
// the mesh, solving with the serial solvers on it and PETSc's solvers on
// the system the ranks share, and writing its piece of the results.
//
// Usage: mpirun -np N thermal --backend petsc [options] MESH [PETSc options]
// PETSc options (-ksp_monitor, -log_view, -pc_type gamg, ...) pass through
// from the command line (or PETSC_OPTIONS).

#include <mpi.h>

#include <memory>
#include <string>
#include <vector>

#include "solve/RunBackend.h"

namespace thermal {

// PetscInitialize and PetscFinalize around a run; PETSc errors come back as
// codes (check() makes them exceptions) instead of being printed.
class PetscSession {
public:
  // petscArguments: PETSc's options of the command line.
  explicit PetscSession(const std::vector<std::string>& petscArguments);
  ~PetscSession();
  PetscSession(const PetscSession&) = delete;
  PetscSession& operator=(const PetscSession&) = delete;

  bool started() const { return status_ == 0; }

private:
  std::vector<std::string> args_;
  std::vector<char*> pointers_;
  int status_ = 1;
};

// The back end on every rank of comm (inside a PetscSession); threads:
// OpenMP threads per rank, 0 for this machine's cores shared among the
// ranks on it; rootRead: rank 0 reads the whole mesh even when the ranks
// could read it in shares (petsc/ParallelRead.h); partition: how the cells
// are split, "hilbert" or "scotch" (petsc/Partition.h).
std::unique_ptr<RunBackend> makeDistributedBackend(MPI_Comm comm, int threads, bool rootRead,
                                                   const std::string& partition);

}  // namespace thermal
