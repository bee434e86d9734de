#pragma once
// Wall-clock timing of the phases of a run.

#include <chrono>

namespace thermal {

// Seconds on a monotonic clock since an arbitrary start.
inline double secondsNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Adds the seconds since it was made to a phase when it goes out of scope.
class PhaseClock {
public:
  explicit PhaseClock(double& phase) : phase_(phase), start_(secondsNow()) {}
  ~PhaseClock() { phase_ += secondsNow() - start_; }
  PhaseClock(const PhaseClock&) = delete;
  PhaseClock& operator=(const PhaseClock&) = delete;

private:
  double& phase_;
  double start_;
};

}  // namespace thermal
