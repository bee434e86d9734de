#ifndef DRIVER_H
#define DRIVER_H

#include <functional>

class FeModel;

// Called after a successful solve and the "iterations: " line, before the
// model is released: the model and the solver's nodal temperatures.
using ResultHook = std::function<void(const FeModel& model, const double* temp)>;

// One run of thermal_solver on the command line argv: read the mesh argv[1],
// read "model.txt" from the working directory (printing the summary), solve,
// print the iteration count, release the model. Errors go to standard error
// as "PROGRAM: FILE:LINE: message". Returns the exit status: 0 after a normal
// run, 1 for bad input, 2 for a usage error.
int runThermalSolver(int argc, char** argv, const char* program,
                     const ResultHook& hook = ResultHook());

#endif
