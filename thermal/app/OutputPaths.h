#pragma once
// No result ever replaces an input: the files a run may write under its
// output base, checked against the files it reads before anything is read.

#include <string>
#include <vector>

#include "app/Options.h"

namespace thermal {

// Whether name (a file name without folder) is one of the results a run
// writes under stem, or one of their temporary names: STEM.vtu, STEM.pvd,
// STEM.pvtu, STEM_NNNNNN.vtu, STEM_NNNNNN.pvtu, STEM_RANK.vtu,
// STEM_NNNNNN_RANK.vtu, STEM_probes.csv, STEM_heat.csv, STEM.lock, each
// also with ".tmp" after it. (The .msh result has a base of its own,
// Options::mshBase.)
bool isResultName(const std::string& name, const std::string& stem);

// Throws InputError naming the result and the input when a result of the
// options' output base would replace one of inputs (paths as given; an
// input that does not exist is left to its reader).
void checkResultsSpareInputs(const Options& options, const std::vector<std::string>& inputs);

}  // namespace thermal
