#include "app/ThreadStart.h"

#include <omp.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace thermal {
namespace {

// How many threads besides this one can be started now, up to most: each
// waits until all have been tried, then ends.
int threadsThatStart(int most) {
  std::vector<std::thread> tried;
  std::mutex m;
  std::condition_variable released;
  bool go = false;
  try {
    tried.reserve(static_cast<std::size_t>(most));
    for (int k = 0; k < most; ++k)
      tried.emplace_back([&] {
        std::unique_lock<std::mutex> hold(m);
        released.wait(hold, [&] { return go; });
      });
  } catch (const std::system_error&) {
    // no room for another stack
  } catch (const std::bad_alloc&) {
  }
  {
    const std::lock_guard<std::mutex> hold(m);
    go = true;
  }
  released.notify_all();
  for (std::thread& t : tried) t.join();
  return static_cast<int>(tried.size());
}

// The address space the process maps now, in bytes.
std::size_t mappedBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// The stack a new thread gets.
std::size_t threadStackBytes() {
  pthread_attr_t attr;
  std::size_t size = 8u << 20;
  if (pthread_getattr_default_np(&attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  return std::max<std::size_t>(size, 1u << 20);
}

}  // namespace

int startThreads(int wanted) {
  if (wanted <= 0) wanted = omp_get_max_threads();
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return wanted;
  // the stacks take at most half the room left under the limit, the rest
  // is the run's
  const std::size_t used = mappedBytes();
  const std::size_t room = limit.rlim_cur > used ? static_cast<std::size_t>(limit.rlim_cur) - used : 0;
  const std::size_t stacks = room / 2 / threadStackBytes();
  const int threads = 1 + threadsThatStart(static_cast<int>(std::min<std::size_t>(stacks, wanted - 1)));
  omp_set_num_threads(threads);
  // the team made now, in the room the tried stacks left (a region that
  // does something, which the compiler keeps)
  int team = 0;
#pragma omp parallel reduction(+ : team)
  team += 1;
  return team;
}

}  // namespace thermal
