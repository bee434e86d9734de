#pragma once
// Fixed-size blocks for deterministic parallel loops: how the work is cut,
// and so the rounding of every reduction, depends on the block size only,
// never on the number of threads.

#include <omp.h>

#include <cstdint>
#include <vector>

#include "core/LoopFailure.h"

namespace thermal {

// Entries per reduction block.
constexpr std::int64_t kBlockSize = 4096;

// Loops shorter than this run on the calling thread: the result is the
// same, and starting the threads would cost more than the loop.
constexpr std::int64_t kParallelMin = 16384;

inline std::int64_t blockCount(std::int64_t n) { return (n + kBlockSize - 1) / kBlockSize; }

// Threads worth starting for a loop of n iterations: one per perThread
// iterations, at most the OpenMP limit. Only the speed depends on it.
inline int threadsFor(std::int64_t n, std::int64_t perThread = kParallelMin) {
  const std::int64_t wanted = n / perThread;
  const int most = omp_get_max_threads();
  return wanted < 1 ? 1 : (wanted < most ? static_cast<int>(wanted) : most);
}

// Sum of term(i) over one block [begin, end), in four interleaved partial
// sums (for instruction-level parallelism) combined in a fixed order. term
// is called once per index, in ascending order, so it may also write.
template <class Term>
double sumBlock(std::int64_t begin, std::int64_t end, Term& term) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  std::int64_t i = begin;
  for (; i + 4 <= end; i += 4) {
    s0 += term(i);
    s1 += term(i + 1);
    s2 += term(i + 2);
    s3 += term(i + 3);
  }
  for (; i < end; ++i) s0 += term(i);
  return (s0 + s1) + (s2 + s3);
}

// Sum of term(i) for i in [0, n): each block of kBlockSize indices summed
// by sumBlock, the block sums added in block order. The bits of the result
// do not depend on the thread count.
template <class Term>
double blockedSum(std::int64_t n, Term term) {
  const std::int64_t blocks = blockCount(n);
  if (blocks <= 1) return n > 0 ? sumBlock(0, n, term) : 0.0;
  std::vector<double> partial(static_cast<std::size_t>(blocks));
  const int threads = threadsFor(n);
  LoopFailure failure;
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads) if (threads > 1)
  for (std::int64_t b = 0; b < blocks; ++b) {
    failure.run(b, [&] {
      const std::int64_t begin = b * kBlockSize;
      const std::int64_t end = begin + kBlockSize < n ? begin + kBlockSize : n;
      partial[static_cast<std::size_t>(b)] = sumBlock(begin, end, term);
    });
  }
  failure.rethrow();
  double s = 0.0;
  for (double p : partial) s += p;
  return s;
}

// body(i) for every i in [0, n), in parallel when n is large: the indices
// in chunks of kBlockSize, handed to the threads as each comes free (a
// thread the system deschedules holds up no more than its chunk), each run
// through a LoopFailure. Only the speed depends on which thread takes a
// chunk.
template <class Body>
void parallelFor(std::int64_t n, Body body) {
  const int threads = threadsFor(n);
  const std::int64_t chunks = blockCount(n);
  LoopFailure failure;
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads) if (threads > 1)
  for (std::int64_t c = 0; c < chunks; ++c) {
    const std::int64_t begin = c * kBlockSize, end = begin + kBlockSize < n ? begin + kBlockSize : n;
    failure.run(begin, [&] {
      for (std::int64_t i = begin; i < end; ++i) body(i);
    });
  }
  failure.rethrow();
}

}  // namespace thermal
