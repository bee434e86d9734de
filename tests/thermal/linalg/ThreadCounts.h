#pragma once
// Runs a computation on 1, 2 and many threads, for the bit-for-bit checks.

#include <omp.h>

#include <algorithm>
#include <vector>

namespace thermal {
namespace test {

// 1, 2 and max(3, the processors of this machine) threads.
inline std::vector<int> threadCounts() { return {1, 2, std::max(3, omp_get_num_procs())}; }

// Restores the thread count on scope exit.
class ThreadCountGuard {
public:
  ThreadCountGuard() : saved_(omp_get_max_threads()) {}
  ~ThreadCountGuard() { omp_set_num_threads(saved_); }
  ThreadCountGuard(const ThreadCountGuard&) = delete;
  ThreadCountGuard& operator=(const ThreadCountGuard&) = delete;

private:
  int saved_;
};

}  // namespace test
}  // namespace thermal
