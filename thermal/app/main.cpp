// thermal MESH: steady or transient heat conduction on a Gmsh mesh; with
// --backend petsc the same run distributed over MPI ranks.
#include <malloc.h>

#include "app/Options.h"
#include "app/Run.h"

int main(int argc, char** argv) {
  // One malloc arena for all threads: the threads' own arenas keep freed
  // blocks that the others cannot reuse, which raised the peak of a threaded
  // run by about 60 bytes per node.
  mallopt(M_ARENA_MAX, 1);
  const thermal::ParsedCommandLine parsed = thermal::parseCommandLine(argc, argv);
  if (parsed.action == thermal::ParsedCommandLine::Action::Exit) return parsed.exitStatus;
  return thermal::runThermal(parsed.options);
}
