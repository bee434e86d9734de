#pragma once
// One run of thermal: read, set up, assemble, solve, write.

#include "app/Options.h"

namespace thermal {

class RunBackend;

// Runs the problem the options describe on the back end they ask for (in
// this process, or with --backend petsc on every rank of an mpirun);
// returns the exit status. Errors are reported on stderr as one line each.
int runThermal(const Options& options);

// The same run on the back end given (the distributed one of
// thermal/petsc): the one driver of every run.
int runThermal(const Options& options, RunBackend& backend);

}  // namespace thermal
