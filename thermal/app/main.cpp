// thermal MESH: steady or transient heat conduction on a Gmsh mesh.
#include "app/Options.h"
#include "app/Run.h"

int main(int argc, char** argv) {
  const thermal::ParsedCommandLine parsed = thermal::parseCommandLine(argc, argv);
  if (parsed.action == thermal::ParsedCommandLine::Action::Exit) return parsed.exitStatus;
  return thermal::runThermal(parsed.options);
}
