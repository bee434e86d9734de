#include "Driver.h"

#include <iostream>
#include <string>

#include "ElementKind.h"
#include "FeModel.h"
#include "InputError.h"
#include "Solver.h"

namespace {

// Stops the run before any solve when the mesh holds no domain elements of
// a supported kind (the reader then leaves Npe at 0).
void requireDomainKind(const FeModel& model) {
  if (model.Npe > 0) return;
  if (model.Type == 0)
    throw InputError(model.model, 0,
                     std::string("no supported domain kind: the mesh has no element of code ") +
                         domainKindCodes());
  throw InputError(model.model, 0,
                   "no supported domain kind: the highest element type code is " +
                       std::to_string(model.Type) + ", expected " + domainKindCodes());
}

}  // namespace

int runThermalSolver(int argc, char** argv, const char* program, const ResultHook& hook) {
  if (argc < 2 || argv[1] == nullptr) {
    std::cerr << "usage: " << program << " MESH.msh  (reads model.txt from the working directory)"
              << std::endl;
    return 2;
  }
  try {
    FeModel model(argv[1]);  // read mesh
    try {
      model.readModel();  // read parameters, print the summary
      requireDomainKind(model);
      SolverHeat solver(model);        // build the solver on a copy of the model
      const int itr = solver.solve();  // assemble, then solve or step in time
      std::cout << "iterations: " << itr << std::endl;
      if (hook) hook(model, solver.getTemperature());
    } catch (...) {
      model.deleteModel();
      throw;
    }
    model.deleteModel();  // release the model
  } catch (const InputError& e) {
    std::cout.flush();
    std::cerr << program << ": " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
