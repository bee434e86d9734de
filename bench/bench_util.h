#ifndef BENCH_UTIL_H
#define BENCH_UTIL_H

#include <chrono>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

// Wall-clock seconds since an arbitrary start.
double now();

// Median of the values (the mean of the two middle ones for an even count).
double median(std::vector<double> values);

// Runs prepare() untimed and then body() timed, runs times; returns the
// median of the body times in seconds.
double medianTime(int runs, const std::function<void()>& body,
                  const std::function<void()>& prepare = [] {});

// Sends std::cout to nowhere while alive: the modules print progress lines
// that would drown the table.
class QuietCout {
public:
  QuietCout();
  ~QuietCout();
  QuietCout(const QuietCout&) = delete;
  QuietCout& operator=(const QuietCout&) = delete;

private:
  std::streambuf* saved_;
};

// Peak resident set size of this process so far, in bytes.
long peakRssBytes();

// 32-bit FNV-1a hash of bytes, continued from h (start with 2166136261).
unsigned hashBytes(const void* data, size_t bytes, unsigned h);

// Hash of a multigrid hierarchy as amg_setup leaves it (every level's
// order, matrix, diagonal and interpolation arrays), continued from h.
unsigned hashHierarchy(int** ar, int** ac, double** av, double** ad, int** wr,
                       int** wc, double** wv, const int* sizes, int level, unsigned h);

// Size of a file in bytes (-1 when it cannot be read).
long fileBytes(const std::string& path);

#endif
