// thermal MESH: steady or transient heat conduction on a Gmsh mesh; with
// --backend petsc the same run distributed over MPI ranks.
#include <iostream>
#include <string>
#include <vector>

#include "app/Options.h"
#include "app/Run.h"
#include "core/Error.h"
#ifdef THERMAL_HAVE_PETSC
#include "petsc/PetscRun.h"
#endif

int main(int argc, char** argv) {
#ifdef THERMAL_HAVE_PETSC
  // PETSc's own options (-ksp_monitor, -log_view, ...) pass to PETSc.
  const thermal::SplitArguments split = thermal::splitPetscArguments(argc, argv);
  std::vector<const char*> own;
  for (const std::string& a : split.thermal) own.push_back(a.c_str());
  const thermal::ParsedCommandLine parsed = thermal::parseCommandLine(static_cast<int>(own.size()), own.data());
  if (parsed.action == thermal::ParsedCommandLine::Action::Exit) return parsed.exitStatus;
  if (parsed.options.backend == "petsc") return thermal::runPetsc(parsed.options, argc, argv);
#else
  const thermal::ParsedCommandLine parsed = thermal::parseCommandLine(argc, argv);
  if (parsed.action == thermal::ParsedCommandLine::Action::Exit) return parsed.exitStatus;
  if (parsed.options.backend == "petsc") {
    std::cerr << "thermal: --backend petsc: this build has no PETSc back end; install petsc-dev "
                 "(scripts/install-deps.sh --mpi) and rebuild\n";
    return thermal::EXIT_BAD_INPUT;
  }
#endif
  return thermal::runThermal(parsed.options);
}
