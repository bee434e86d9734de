#pragma once
// The run log: lines on stdout by verbosity, warnings and errors on stderr,
// and a progress bar on stderr for long runs when stderr is a terminal.

#include <array>
#include <chrono>
#include <string>
#include <vector>

namespace thermal {

class Log {
public:
  enum Level { Error = 0, Warning = 1, Step = 2, Phase = 3, Debug = 4 };

  explicit Log(int verbosity);
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  bool enabled(Level level) const { return verbosity_ >= level; }
  // One line at the given level (Error and Warning go to stderr).
  void line(Level level, const std::string& text);
  // "thermal: text" on stderr, whatever the verbosity.
  void error(const std::string& text);

  // Progress of a run of `total` steps; drawn only after a couple of
  // seconds, only on a terminal, and cleared before any other line.
  void progress(int done, int total);

private:
  void clearProgress();

  int verbosity_;
  bool terminal_;
  bool barShown_ = false;
  std::chrono::steady_clock::time_point start_;
};

// Seconds since a fixed start, for phase timings.
class Stopwatch {
public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  double seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

private:
  std::chrono::steady_clock::time_point start_;
};

// Peak resident memory of the process in bytes.
std::size_t peakMemoryBytes();

// The texts of the log's lines: a number by a printf format, a count with
// its noun, a point as
// "(x, y, z)", and the probe values at an output time.
std::string format(const char* fmt, double value);
// "1 thread", "4 threads": n and the noun, plural unless n is 1 (plural:
// the plural form when it is not noun + "s").
std::string counted(long long n, const std::string& noun, const std::string& plural = "");
std::string pointText(const double* p);
std::string probeLine(double time, const std::vector<std::array<double, 3>>& points,
                      const std::vector<double>& values);

}  // namespace thermal
