#pragma once
// The OpenMP threads of a run, started before any work. Under an
// address-space limit (ulimit -v) too low for every thread's stack, libgomp
// would end the program when it cannot start one; so each stack is first
// tried with a plain thread, which reports the failure, and only as many
// threads are started as fit in half the room left under the limit (the
// other half is the run's). The results do not depend on the count.

namespace thermal {

// wanted: the threads asked for (0: omp_get_max_threads()). Returns the
// number started, which the run then uses.
int startThreads(int wanted);

}  // namespace thermal
