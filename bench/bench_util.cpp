/*
 * Measuring helpers for the benchmark programs: timing, silencing std::cout, memory and file
 * sizes, and fingerprints of raw bytes. medianTime brackets only the body between two now() calls
 * and hands the times to median. hashBytes takes and returns the running hash, so hashHierarchy
 * can chain many arrays into one number that depends on their order. QuietCout objects share one
 * discarding buffer and each restores the buffer it found, so nested ones must end in reverse
 * order.
 */
#include "bench_util.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <iostream>
#include <streambuf>

double now() {
  using clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  // For 4, 1, 3, 2 the sorted values are 1, 2, 3, 4 and m is 2, giving 0.5 * (2 + 3) = 2.5.
  const size_t m = values.size() / 2;
  if (values.size() % 2 == 1) return values[m];
  return 0.5 * (values[m - 1] + values[m]);
}

double medianTime(int runs, const std::function<void()>& body,
                  const std::function<void()>& prepare) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    prepare();
    const double t0 = now();
    body();
    t.push_back(now() - t0);
  }
  return median(t);
}

namespace {
// Both overrides report success, overflow by returning something other than eof, so std::cout
// never enters a failed state while silenced.
class NullBuffer : public std::streambuf {
protected:
  int overflow(int c) override { return c == traits_type::eof() ? 0 : c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};
NullBuffer nullBuffer;
}  // namespace

QuietCout::QuietCout() : saved_(std::cout.rdbuf(&nullBuffer)) {}

QuietCout::~QuietCout() { std::cout.rdbuf(saved_); }

long peakRssBytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss * 1024L;
}

long fileBytes(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long>(st.st_size);
}

unsigned hashBytes(const void* data, size_t bytes, unsigned h) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < bytes; ++i) {
    h ^= p[i];
    h *= 16777619u;
  }
  return h;
}

unsigned hashHierarchy(int** ar, int** ac, double** av, double** ad, int** wr,
                       int** wc, double** wv, const int* sizes, int level, unsigned h) {
  for (int l = 0; l <= level; ++l) {
    const int n = sizes[l];
    const size_t nnz = ar[l][n];
    h = hashBytes(&n, sizeof n, h);
    h = hashBytes(ar[l], (n + 1) * sizeof(int), h);
    h = hashBytes(ac[l], nnz * sizeof(int), h);
    h = hashBytes(av[l], nnz * sizeof(double), h);
    h = hashBytes(ad[l], n * sizeof(double), h);
    if (l < level) {
      // Interpolation arrays exist only below the coarsest level, so wr[level] must not be read.
      const size_t wnnz = wr[l][n];
      h = hashBytes(wr[l], (n + 1) * sizeof(int), h);
      h = hashBytes(wc[l], wnnz * sizeof(int), h);
      h = hashBytes(wv[l], wnnz * sizeof(double), h);
    }
  }
  return h;
}
