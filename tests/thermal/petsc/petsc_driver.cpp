// thermal --backend petsc as the program's main will run it: thermal's own
// arguments parsed by the program's parser, PETSc's passed through.
#include "app/Options.h"
#include "petsc/PetscRun.h"

#include <vector>

int main(int argc, char** argv) {
  const thermal::SplitArguments split = thermal::splitPetscArguments(argc, argv);
  std::vector<const char*> own;
  for (const std::string& a : split.thermal) own.push_back(a.c_str());
  const thermal::ParsedCommandLine parsed = thermal::parseCommandLine(static_cast<int>(own.size()), own.data());
  if (parsed.action == thermal::ParsedCommandLine::Action::Exit) return parsed.exitStatus;
  return thermal::runPetsc(parsed.options, argc, argv);
}
