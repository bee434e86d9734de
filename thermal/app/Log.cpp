/*
 * Sends warnings and errors to stderr and other messages to stdout, and draws a progress bar on
 * stderr when that is a terminal. Both message paths wipe the bar first, with barShown_ telling
 * whether there is one. The free functions build text and figures for messages.
 */
#include "app/Log.h"

#include <cstdio>
#include <iostream>
#include <sstream>

#include <sys/resource.h>
#include <unistd.h>

namespace thermal {

namespace {
const double PROGRESS_DELAY_SECONDS = 2.0;
const int BAR_WIDTH = 40;
}  // namespace

Log::Log(int verbosity)
    : verbosity_(verbosity), terminal_(isatty(STDERR_FILENO) != 0), start_(std::chrono::steady_clock::now()) {}

Log::~Log() { clearProgress(); }

void Log::line(Level level, const std::string& text) {
  if (!enabled(level)) return;
  clearProgress();
  if (level <= Warning) {
    std::cerr << "thermal: " << (level == Warning ? "warning: " : "") << text << "\n";
  } else {
    std::cout << text << "\n" << std::flush;
  }
}

void Log::error(const std::string& text) {
  clearProgress();
  // Pushes out buffered output first, so it comes before the error when both streams share a
  // terminal.
  std::cout << std::flush;
  std::cerr << "thermal: " << text << "\n";
}

void Log::progress(int done, int total) {
  if (!terminal_ || verbosity_ < Step || total <= 0) return;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  if (elapsed < PROGRESS_DELAY_SECONDS) return;
  // Widened because 40 * done overflows an int beyond about 53 million steps. 30 of 120 gives 10
  // marks; done must not be negative, as the cast would make a huge length.
  const int filled = static_cast<int>(static_cast<long long>(BAR_WIDTH) * done / total);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(BAR_WIDTH, '.');
  std::fprintf(stderr, "\r[%s] %d/%d steps", bar.c_str(), done, total);
  std::fflush(stderr);
  barShown_ = true;
}

void Log::clearProgress() {
  if (!barShown_) return;
  // Overwrites 64 columns with blanks: the bar's fixed text takes 50, leaving 14 for the digits of
  // both counts.
  std::fprintf(stderr, "\r%*s\r", BAR_WIDTH + 24, "");
  std::fflush(stderr);
  barShown_ = false;
}

std::size_t peakMemoryBytes() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in kilobytes.
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

std::string format(const char* fmt, double value) {
  // fmt must consume exactly one double; longer results are cut to 63 characters.
  char text[64];
  std::snprintf(text, sizeof text, fmt, value);
  return text;
}

std::string counted(long long n, const std::string& noun, const std::string& plural) {
  // An empty plural means noun plus "s": 1 gives "1 step", 0 gives "0 steps".
  return std::to_string(n) + " " + (n == 1 ? noun : plural.empty() ? noun + "s" : plural);
}

std::string pointText(const double* p) {
  std::ostringstream s;
  s << "(" << p[0] << ", " << p[1] << ", " << p[2] << ")";
  return s.str();
}

std::string probeLine(double time, const std::vector<std::array<double, 3>>& points,
                      const std::vector<double>& values) {
  std::ostringstream s;
  s << "  probes at t = " << time << ":";
  // Bounded by values, so points needs at least as many entries.
  for (std::size_t i = 0; i < values.size(); ++i) s << " T" << pointText(points[i].data()) << " = " << values[i];
  return s.str();
}

}  // namespace thermal
