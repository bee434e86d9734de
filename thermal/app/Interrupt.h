#pragma once
// SIGINT and SIGTERM during a run. The first asks the run to stop at its
// next safe point (core/Interruption.h: between phases, time steps and
// solver iterations), where it ends with every file it put in place whole
// and status 128 + signal. A second ends the program at once with the same
// status, after removing the temporary files being written; while the
// files of an output time are being put in place (a PublishSection) it
// waits for the section to end, so that the .pvd and the tables always
// list the same steps.

#include <signal.h>

#include "core/Interruption.h"

namespace thermal {

// Installs the handlers while it lives; the old ones come back after.
class InterruptHandlers {
public:
  InterruptHandlers();
  ~InterruptHandlers();
  InterruptHandlers(const InterruptHandlers&) = delete;
  InterruptHandlers& operator=(const InterruptHandlers&) = delete;

private:
  struct sigaction old_[2];  // of SIGINT, SIGTERM
};

// The renames and appends of one output time; a few system calls.
class PublishSection {
public:
  PublishSection();
  ~PublishSection();
  PublishSection(const PublishSection&) = delete;
  PublishSection& operator=(const PublishSection&) = delete;
};

}  // namespace thermal
