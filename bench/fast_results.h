#ifndef FAST_RESULTS_H
#define FAST_RESULTS_H

// PROTOTYPE, not used by the solver: the "output.pos" view of writeResults,
// written to `path` with std::to_chars (general format, precision 6: the
// same characters as the stream's default formatting of a double) into a
// buffer flushed in large blocks, instead of one formatted stream insertion
// per number. Returns false when the file cannot be written.

class FeModel;

bool writeResultsFast(const char* path, const FeModel& m, const double* temp);

#endif
