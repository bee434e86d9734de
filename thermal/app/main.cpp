// thermal MESH: steady or transient heat conduction on a Gmsh mesh; with
// --backend petsc the same run distributed over MPI ranks.
#include <malloc.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/Options.h"
#include "app/Run.h"
#include "core/Error.h"
#ifdef THERMAL_HAVE_PETSC
#include "petsc/PetscRun.h"
#endif

namespace {

// Whether the command line asks for the PETSc back end (--backend petsc
// or --backend=petsc); only such a run takes PETSc options.
bool asksForPetsc(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--backend=petsc") == 0) return true;
    if (std::strcmp(argv[i], "--backend") == 0 && i + 1 < argc && std::strcmp(argv[i + 1], "petsc") == 0) return true;
  }
  return false;
}

// The serial back end on each of several processes of mpirun would run the
// whole solve once per process, all writing the same files: refused on
// every process (status 2), pointing to the PETSc back end.
int runSerial(const thermal::Options& options) {
  const int processes = thermal::launcherProcessCount();
  if (processes > 1) {
    std::cerr << "thermal: started by an MPI launcher on " << processes
              << " processes with the serial back end, which would solve the whole problem on each of them: add "
                 "--backend petsc to run one solve distributed over them (or run thermal without mpirun)\n";
    return thermal::EXIT_USAGE;
  }
  return thermal::runThermal(options);
}

#ifdef THERMAL_HAVE_PETSC
// thermal's own arguments parsed, PETSc's (-ksp_monitor, -log_view, ...)
// passed through to PETSc.
int runWithPetsc(int argc, char** argv) {
  const thermal::SplitArguments split = thermal::splitPetscArguments(argc, argv);
  std::vector<const char*> own;
  for (const std::string& a : split.thermal) own.push_back(a.c_str());
  const thermal::ParsedCommandLine parsed = thermal::parseCommandLine(static_cast<int>(own.size()), own.data());
  if (parsed.action == thermal::ParsedCommandLine::Action::Exit) return parsed.exitStatus;
  if (parsed.options.backend != "petsc") return runSerial(parsed.options);
  return thermal::runPetsc(parsed.options, argc, argv);
}
#else
int runWithPetsc(int argc, char** argv) {
  const thermal::ParsedCommandLine parsed = thermal::parseCommandLine(argc, argv);
  if (parsed.action == thermal::ParsedCommandLine::Action::Exit) return parsed.exitStatus;
  std::cerr << "thermal: --backend petsc: this build has no PETSc back end; install petsc-dev "
               "(scripts/install-deps.sh --mpi) and rebuild\n";
  return thermal::EXIT_BAD_INPUT;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  // One malloc arena for all threads: the threads' own arenas keep freed
  // blocks that the others cannot reuse, which raised the peak of a threaded
  // run by about 60 bytes per node.
  mallopt(M_ARENA_MAX, 1);
  if (asksForPetsc(argc, argv)) return runWithPetsc(argc, argv);
  // the single-process run parses the command line the same in every build
  const thermal::ParsedCommandLine parsed = thermal::parseCommandLine(argc, argv);
  if (parsed.action == thermal::ParsedCommandLine::Action::Exit) return parsed.exitStatus;
  return runSerial(parsed.options);
}
