#pragma once
// thermal --backend petsc: the run of the serial program distributed over
// the MPI ranks with PETSc, started as
//   mpirun -np N thermal --backend petsc [options] MESH [PETSc options]
// PETSc options (-ksp_monitor, -log_view, -pc_type gamg, ...) pass through
// from the command line (or PETSC_OPTIONS).

#include <string>
#include <vector>

#include "app/Options.h"

namespace thermal {

// Runs the problem the options describe on every rank of MPI_COMM_WORLD;
// returns the exit status, the same on every rank (0 done, 1 bad input,
// 2 usage, 3 a solve did not converge). PetscInitialize and PetscFinalize
// happen inside; argv's PETSc options (see splitPetscArguments) are given
// to PETSc. Errors are reported once, by rank 0, on stderr.
int runPetsc(const Options& options, int argc, char** argv);

// The command line split between thermal and PETSc: a PETSc option is a
// single dash followed by a letter and at least one more character that
// makes it more than a thermal short option (-ksp_monitor, -pc_type,
// -log_view; not -v, -v3, -m or a negative number), with the next argument
// as its value unless that starts with a dash. Everything else is
// thermal's, argv[0] first. Give PETSc options after MESH, or a flag
// would take MESH as its value.
struct SplitArguments {
  std::vector<std::string> thermal;
  std::vector<std::string> petsc;
};
SplitArguments splitPetscArguments(int argc, const char* const* argv);

}  // namespace thermal
