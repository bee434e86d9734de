#pragma once
// One run of thermal: read, set up, assemble, solve, write.

#include "app/Options.h"

namespace thermal {

// Runs the problem the options describe; returns the exit status. Errors
// are reported on stderr as one line each.
int runThermal(const Options& options);

}  // namespace thermal
