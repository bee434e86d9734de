#pragma once
// The command line of thermal.

#include <array>
#include <string>
#include <vector>

namespace thermal {

struct Options {
  std::string mesh;                          // MESH
  std::string model = "model.txt";           // -m, --model
  std::string base;                          // -o, --output (default: mesh stem)
  std::string mshBase;                       // of the .msh result: BASE, or STEM_result without -o
  bool writeVtu = true;                      // --format
  bool writeMsh = false;
  bool msh22 = false;  // the .msh result in MSH 2.2 rather than 4.1
  double rtol = 1e-10;                       // --rtol
  std::string solver = "amg";                // --solver amg|cg|jacobi
  int threads = 0;                           // -t, --threads (0: all cores)
  std::vector<std::array<double, 3>> probes; // --probe X,Y,Z
  int verbosity = 2;                         // -v, -q
  bool view = false;                         // --view
  std::string backend = "serial";            // --backend serial|petsc
  bool rootRead = false;                     // --root-read: rank 0 reads the whole mesh
  std::string partition = "hilbert";         // --partition hilbert|scotch: how the ranks split the cells
  std::vector<std::string> petscArguments;   // PETSc's options, with --backend petsc
};

// What parsing the command line asks for.
struct ParsedCommandLine {
  enum class Action { Run, Exit } action = Action::Run;
  int exitStatus = 0;  // for Action::Exit (help, version: 0; usage: 2)
  Options options;
};

// Parses argv once for both back ends; help and version texts go to
// stdout, usage errors to stderr as one line naming the option and the
// fix. With --backend petsc the PETSc options are split off first (see
// splitPetscArguments) into Options::petscArguments.
ParsedCommandLine parseCommandLine(int argc, const char* const* argv);
// thermal's options alone (no PETSc option among them).
ParsedCommandLine parseOwnArguments(int argc, const char* const* argv);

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

// The number of processes an MPI launcher (mpirun, mpiexec) started this
// one among, from the launcher's environment; 1 outside one.
int launcherProcessCount();

// The output base name for a mesh path when -o is not given: the file's
// stem, in the working directory.
std::string defaultOutputBase(const std::string& meshPath);

}  // namespace thermal
