#pragma once
// The cores this process may run on: its affinity mask, which taskset, a
// container or an MPI launcher's binding (mpirun binds each process to
// one core by default for a few processes) may make smaller than the
// machine.

#include <sched.h>

#include <algorithm>

namespace thermal {

inline int allowedCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

}  // namespace thermal
