#include "linalg/AmgCoarsening.h"

#include <cmath>

#include "linalg/ParallelBlocks.h"

namespace thermal {

namespace {

// splitmix64 of i mapped to [0, 1): a fixed pseudo-random tie breaker.
double hashWeight(std::uint64_t i) {
  std::uint64_t z = i + 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) * (1.0 / 9007199254740992.0);
}

// The strict order of PMIS: larger weight first, then larger index.
inline bool heavier(const std::vector<double>& w, std::int32_t p, std::int32_t q) {
  return w[p] > w[q] || (w[p] == w[q] && p > q);
}

}  // namespace

std::vector<std::uint8_t> strongConnections(const CsrMatrix& A, double theta, double maxRowSum) {
  std::vector<std::uint8_t> strong(static_cast<std::size_t>(A.nnz()), 0);
  parallelFor(A.n, [&](std::int64_t i) {
    const std::int64_t begin = A.rowPtr[i], end = A.rowPtr[i + 1];
    double diag = 0.0, rowSum = 0.0;
    for (std::int64_t j = begin; j < end; ++j) {
      if (A.col[j] == i) diag = A.val[j];
      rowSum += A.val[j];
    }
    const double sign = diag < 0.0 ? -1.0 : 1.0;  // strong entries have the sign opposite to the diagonal
    if (maxRowSum < 1.0 && std::fabs(rowSum) > maxRowSum * std::fabs(diag)) return;
    double largest = 0.0;
    for (std::int64_t j = begin; j < end; ++j)
      if (A.col[j] != i) largest = std::max(largest, -sign * A.val[j]);
    if (largest <= 0.0) return;
    const double bound = theta * largest;
    for (std::int64_t j = begin; j < end; ++j)
      strong[j] = A.col[j] != i && -sign * A.val[j] >= bound;
  });
  return strong;
}

std::vector<std::int8_t> pmisSplitting(const CsrMatrix& A, const std::vector<std::uint8_t>& strong,
                                       const SparseRows& strongT) {
  // 1. weights; a point no other point depends on becomes F at once
  // 2. rounds until no point is undecided:
  //    a. an undecided point heavier than every undecided strong neighbour
  //       (in S or S^T) becomes C
  //    b. an undecided point depending strongly on a C point becomes F
  //    each part reads the markers of the previous part only
  const std::int32_t n = A.n;
  std::vector<double> weight(static_cast<std::size_t>(n));
  std::vector<std::int8_t> kind(static_cast<std::size_t>(n), kUndecided);
  std::vector<std::int8_t> next(kind);
  parallelFor(n, [&](std::int64_t i) {
    const std::int64_t influenced = strongT.rowPtr[i + 1] - strongT.rowPtr[i];
    weight[i] = static_cast<double>(influenced) + hashWeight(static_cast<std::uint64_t>(i));
    if (influenced == 0) kind[i] = next[i] = kFinePoint;
  });

  auto isLocalMaximum = [&](std::int32_t i) {
    for (std::int64_t j = A.rowPtr[i], e = A.rowPtr[i + 1]; j < e; ++j) {
      const std::int32_t c = A.col[j];
      if (strong[j] && kind[c] == kUndecided && heavier(weight, c, i)) return false;
    }
    for (std::int64_t j = strongT.rowPtr[i], e = strongT.rowPtr[i + 1]; j < e; ++j) {
      const std::int32_t c = strongT.col[j];
      if (kind[c] == kUndecided && heavier(weight, c, i)) return false;
    }
    return true;
  };
  auto dependsOnCoarse = [&](std::int32_t i) {
    for (std::int64_t j = A.rowPtr[i], e = A.rowPtr[i + 1]; j < e; ++j)
      if (strong[j] && kind[A.col[j]] == kCoarsePoint) return true;
    return false;
  };

  std::vector<std::int32_t> undecided;
  for (std::int32_t i = 0; i < n; ++i)
    if (kind[i] == kUndecided) undecided.push_back(i);
  while (!undecided.empty()) {
    const std::int64_t m = static_cast<std::int64_t>(undecided.size());
    parallelFor(m, [&](std::int64_t k) {  // a.
      const std::int32_t i = undecided[k];
      if (isLocalMaximum(i)) next[i] = kCoarsePoint;
    });
    parallelFor(m, [&](std::int64_t k) { kind[undecided[k]] = next[undecided[k]]; });
    parallelFor(m, [&](std::int64_t k) {  // b.
      const std::int32_t i = undecided[k];
      if (kind[i] == kUndecided && dependsOnCoarse(i)) next[i] = kFinePoint;
    });
    std::size_t left = 0;
    for (std::int32_t i : undecided) {
      kind[i] = next[i];
      if (kind[i] == kUndecided) undecided[left++] = i;
    }
    undecided.resize(left);
  }
  return kind;
}

std::int32_t numberCoarsePoints(const std::vector<std::int8_t>& kind, std::vector<std::int32_t>& coarseIndex) {
  coarseIndex.resize(kind.size());
  std::int32_t count = 0;
  for (std::size_t i = 0; i < kind.size(); ++i) {
    coarseIndex[i] = count;
    count += kind[i] == kCoarsePoint;
  }
  return count;
}

}  // namespace thermal
