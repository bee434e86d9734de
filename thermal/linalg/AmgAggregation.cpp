#include "linalg/AmgAggregation.h"

#include <algorithm>
#include <cmath>

#include "linalg/ParallelBlocks.h"
#include "linalg/Preconditioner.h"

namespace thermal {

namespace {

// splitmix64 of i: a fixed pseudo-random priority.
std::uint64_t hashOf(std::uint64_t i) {
  std::uint64_t z = i + 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Priority tuple of the independent set search: state (in > undecided >
// out), then the hash, then the index; packed so that larger is larger.
struct Tuple {
  std::uint8_t state;
  std::uint64_t hash;
  std::int32_t index;
};
inline bool operator<(const Tuple& a, const Tuple& b) {
  if (a.state != b.state) return a.state < b.state;
  if (a.hash != b.hash) return a.hash < b.hash;
  return a.index < b.index;
}

enum : std::uint8_t { kOut = 0, kUndecided = 1, kIn = 2 };

// Largest tuple over i and its strong neighbours.
template <class Get>
Tuple neighbourhoodMax(const CsrMatrix& A, const std::vector<std::uint8_t>& strong, std::int32_t i, Get get) {
  Tuple best = get(i);
  for (std::int64_t j = A.rowPtr[i], e = A.rowPtr[i + 1]; j < e; ++j)
    if (strong[j]) {
      const Tuple t = get(A.col[j]);
      if (best < t) best = t;
    }
  return best;
}

// Distance-two maximal independent set of the strength graph: state[i] =
// kIn for the roots.
std::vector<std::uint8_t> distanceTwoIndependentSet(const CsrMatrix& A, const std::vector<std::uint8_t>& strong) {
  // Rounds until no point is undecided: 1. each point takes the largest
  // tuple of its neighbourhood; 2. the largest of those over the
  // neighbourhood again (distance two); 3. an undecided point whose
  // distance-two maximum is itself joins the set, one whose maximum is in
  // the set leaves.
  const std::int32_t n = A.n;
  std::vector<std::uint8_t> state(static_cast<std::size_t>(n), kUndecided);
  std::vector<std::uint64_t> hash(static_cast<std::size_t>(n));
  parallelFor(n, [&](std::int64_t i) {
    hash[i] = hashOf(static_cast<std::uint64_t>(i));
    bool isolated = true;
    for (std::int64_t j = A.rowPtr[i], e = A.rowPtr[i + 1]; j < e && isolated; ++j) isolated = !strong[j];
    if (isolated) state[i] = kOut;
  });
  std::vector<Tuple> first(static_cast<std::size_t>(n)), second(static_cast<std::size_t>(n));
  auto own = [&](std::int32_t i) { return Tuple{state[i], hash[i], i}; };
  auto fromFirst = [&](std::int32_t i) { return first[i]; };
  auto distanceOneMax = [&](std::int32_t i) { return neighbourhoodMax(A, strong, i, own); };
  std::vector<std::int32_t> undecided;
  for (std::int32_t i = 0; i < n; ++i)
    if (state[i] == kUndecided) undecided.push_back(i);
  while (!undecided.empty()) {
    const std::int64_t m = static_cast<std::int64_t>(undecided.size());
    if (4 * m > n) {  // many undecided points: the neighbourhood maxima of every point, then of those
      parallelFor(n, [&](std::int64_t i) { first[i] = distanceOneMax(static_cast<std::int32_t>(i)); });
      parallelFor(m, [&](std::int64_t k) {
        second[undecided[k]] = neighbourhoodMax(A, strong, undecided[k], fromFirst);
      });
    } else {  // few: the distance-two maximum of each undecided point directly
      parallelFor(m, [&](std::int64_t k) {
        second[undecided[k]] = neighbourhoodMax(A, strong, undecided[k], distanceOneMax);
      });
    }
    std::size_t left = 0;
    for (const std::int32_t i : undecided) {
      if (second[i].index == i)
        state[i] = kIn;
      else if (second[i].state == kIn)
        state[i] = kOut;
      else
        undecided[left++] = i;
    }
    undecided.resize(left);
  }
  return state;
}

}  // namespace

std::vector<std::uint8_t> aggregationStrength(const CsrMatrix& A, double eps) {
  const std::vector<double> d = diagonalOf(A);
  std::vector<std::uint8_t> strong(static_cast<std::size_t>(A.nnz()), 0);
  const double eps2 = eps * eps;
  parallelFor(A.n, [&](std::int64_t i) {
    for (std::int64_t j = A.rowPtr[i], e = A.rowPtr[i + 1]; j < e; ++j) {
      const std::int32_t c = A.col[j];
      const double a = A.val[j];
      strong[j] = c != i && a != 0.0 && a * a >= eps2 * std::fabs(d[i] * d[c]);
    }
  });
  return strong;
}

std::int32_t aggregate(const CsrMatrix& A, const std::vector<std::uint8_t>& strong,
                       std::vector<std::int32_t>& aggregateOf) {
  // 1. roots: a distance-two independent set, numbered in index order
  // 2. the strong neighbours of each root join it (each point has at most
  //    one root among its neighbours)
  // 3. each point still out joins the aggregate of its strongest
  //    neighbour aggregated in step 2 (ties: the smaller aggregate)
  const std::int32_t n = A.n;
  const std::vector<std::uint8_t> state = distanceTwoIndependentSet(A, strong);
  aggregateOf.assign(static_cast<std::size_t>(n), -1);
  std::int32_t count = 0;
  for (std::int32_t i = 0; i < n; ++i)
    if (state[i] == kIn) aggregateOf[i] = count++;
  std::vector<std::int32_t> first(aggregateOf);
  parallelFor(n, [&](std::int64_t i) {
    if (first[i] >= 0) return;
    for (std::int64_t j = A.rowPtr[i], e = A.rowPtr[i + 1]; j < e; ++j)
      if (strong[j] && state[A.col[j]] == kIn) {
        first[i] = aggregateOf[A.col[j]];
        break;
      }
  });
  parallelFor(n, [&](std::int64_t i) {
    if (first[i] >= 0) {
      aggregateOf[i] = first[i];
      return;
    }
    double best = 0.0;
    std::int32_t choice = -1;
    for (std::int64_t j = A.rowPtr[i], e = A.rowPtr[i + 1]; j < e; ++j) {
      const std::int32_t agg = first[A.col[j]];
      if (!strong[j] || agg < 0) continue;
      const double w = std::fabs(A.val[j]);
      if (w > best || (w == best && agg < choice)) {
        best = w;
        choice = agg;
      }
    }
    aggregateOf[i] = choice;
  });
  return count;
}

SparseRows smoothedAggregation(const CsrMatrix& A, const std::vector<std::uint8_t>& strong,
                               const std::vector<std::int32_t>& aggregateOf, std::int32_t aggregates) {
  // Row i of P: for each strong neighbour j and i itself, the weight
  // delta_ij - omega a^F_ij / a^F_ii goes to column aggregate[j]; weights
  // of one column are summed in the row's order.
  const std::int32_t n = A.n;
  std::vector<double> filteredDiag(static_cast<std::size_t>(n));
  parallelFor(n, [&](std::int64_t i) {
    double d = 0.0;
    for (std::int64_t j = A.rowPtr[i], e = A.rowPtr[i + 1]; j < e; ++j)
      if (A.col[j] == i || !strong[j]) d += A.val[j];
    filteredDiag[i] = d;
  });
  // Gershgorin bound of rho(D_F^{-1} A_F): max over rows of sum |a^F_ij| / a^F_ii.
  std::vector<double> rowBound(static_cast<std::size_t>(n), 0.0);
  parallelFor(n, [&](std::int64_t i) {
    if (filteredDiag[i] <= 0.0) return;
    double s = std::fabs(filteredDiag[i]);
    for (std::int64_t j = A.rowPtr[i], e = A.rowPtr[i + 1]; j < e; ++j)
      if (strong[j]) s += std::fabs(A.val[j]);
    rowBound[i] = s / filteredDiag[i];
  });
  double rho = 0.0;
  for (double b : rowBound) rho = std::max(rho, b);
  const double omega = rho > 0.0 ? (4.0 / 3.0) / rho : 0.0;

  struct Scratch {
    std::vector<std::int32_t> cols;
    std::vector<double> vals;
  };
  auto fillRow = [&](std::int32_t i, Scratch& row, std::vector<std::int32_t>& cols, std::vector<double>& vals) {
    const double d = filteredDiag[i];
    if (d <= 0.0) {  // not smoothable: the tentative row
      if (aggregateOf[i] >= 0) {
        cols.push_back(aggregateOf[i]);
        vals.push_back(1.0);
      }
      return;
    }
    row.cols.clear();
    row.vals.clear();
    const double scale = omega / d;
    for (std::int64_t j = A.rowPtr[i], e = A.rowPtr[i + 1]; j < e; ++j) {
      const std::int32_t c = A.col[j];
      double w;
      if (c == i)
        w = 1.0 - scale * d;
      else if (strong[j])
        w = -scale * A.val[j];
      else
        continue;
      const std::int32_t agg = aggregateOf[c];
      if (agg < 0) continue;
      std::size_t k = 0;
      while (k < row.cols.size() && row.cols[k] != agg) ++k;
      if (k == row.cols.size()) {
        row.cols.push_back(agg);
        row.vals.push_back(w);
      } else {
        row.vals[k] += w;
      }
    }
    const std::size_t begin = cols.size();
    for (std::size_t k = 0; k < row.cols.size(); ++k) {  // append in ascending column order
      cols.push_back(row.cols[k]);
      vals.push_back(row.vals[k]);
      for (std::size_t q = cols.size() - 1; q > begin && cols[q - 1] > cols[q]; --q) {
        std::swap(cols[q], cols[q - 1]);
        std::swap(vals[q], vals[q - 1]);
      }
    }
  };
  SparseRows P;
  P.rows = n;
  P.cols = aggregates;
  buildRows(n, 4, Scratch{}, fillRow, P.rowPtr, P.col, P.val);
  return P;
}

}  // namespace thermal
