#pragma once
// An exception must not leave an OpenMP region: the program would end in
// std::terminate (status 134). Each iteration of a parallel loop whose body
// may throw (an allocation, an expression evaluated for the first time on a
// thread) runs through LoopFailure::run, which keeps the exception of the
// lowest iteration that threw and skips the iterations after it; rethrow()
// passes that exception on once the region has ended. Which exception comes
// out does not depend on the threads.

#include <atomic>
#include <cstdint>
#include <exception>
#include <limits>

namespace thermal {

class LoopFailure {
public:
  // body() as iteration i of the loop.
  template <class Body>
  void run(std::int64_t i, Body&& body) noexcept {
    if (i > first_.load(std::memory_order_relaxed)) return;
    try {
      body();
    } catch (...) {
      keep(i, std::current_exception());
    }
  }

  void rethrow() const {
    if (error_) std::rethrow_exception(error_);
  }

private:
  void keep(std::int64_t i, std::exception_ptr error) noexcept {
#pragma omp critical(thermal_loop_failure)
    if (i < first_.load(std::memory_order_relaxed)) {
      first_.store(i, std::memory_order_relaxed);
      error_ = std::move(error);
    }
  }

  std::atomic<std::int64_t> first_{std::numeric_limits<std::int64_t>::max()};
  std::exception_ptr error_;
};

}  // namespace thermal
