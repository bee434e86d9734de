#include "linalg/Ordering.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <stdexcept>

#include "linalg/ParallelBlocks.h"
#include "linalg/RadixSort.h"

namespace thermal {

namespace {

struct Graph {
  const CsrMatrix& a;
  std::vector<std::int32_t> degree;  // off-diagonal entries per row

  explicit Graph(const CsrMatrix& pattern) : a(pattern), degree(static_cast<std::size_t>(pattern.n)) {
    for (std::int32_t i = 0; i < a.n; ++i) {
      std::int32_t d = 0;
      for (std::int64_t j = a.rowPtr[i], e = a.rowPtr[i + 1]; j < e; ++j) d += a.col[j] != i;
      degree[i] = d;
    }
  }
};

// Breadth-first level structure from root over the unnumbered nodes:
// appends the nodes to order (root first) and returns the number of
// levels; lastLevel receives the index in order where the last level starts.
int levelStructure(const Graph& g, std::int32_t root, std::vector<std::int32_t>& mark, std::int32_t stamp,
                   std::vector<std::int32_t>& order, std::size_t& lastLevel) {
  order.clear();
  order.push_back(root);
  mark[root] = stamp;
  std::size_t levelBegin = 0;
  int levels = 0;
  while (levelBegin < order.size()) {
    const std::size_t levelEnd = order.size();
    lastLevel = levelBegin;
    ++levels;
    for (std::size_t k = levelBegin; k < levelEnd; ++k) {
      const std::int32_t i = order[k];
      for (std::int64_t j = g.a.rowPtr[i], e = g.a.rowPtr[i + 1]; j < e; ++j) {
        const std::int32_t c = g.a.col[j];
        if (mark[c] == stamp || mark[c] == -2) continue;
        mark[c] = stamp;
        order.push_back(c);
      }
    }
    levelBegin = levelEnd;
  }
  return levels;
}

// George-Liu search for a pseudo-peripheral node of start's component:
// move to the lowest-degree node of the last level while the number of
// levels grows.
std::int32_t pseudoPeripheralNode(const Graph& g, std::int32_t start, std::vector<std::int32_t>& mark,
                                  std::int32_t& stamp, std::vector<std::int32_t>& order) {
  std::int32_t root = start;
  std::size_t lastLevel = 0;
  int levels = levelStructure(g, root, mark, ++stamp, order, lastLevel);
  for (int round = 0; round < 16; ++round) {
    std::int32_t best = order[lastLevel];
    for (std::size_t k = lastLevel; k < order.size(); ++k)
      if (g.degree[order[k]] < g.degree[best] || (g.degree[order[k]] == g.degree[best] && order[k] < best))
        best = order[k];
    std::vector<std::int32_t> trial;
    std::size_t trialLast = 0;
    const int trialLevels = levelStructure(g, best, mark, ++stamp, trial, trialLast);
    if (trialLevels <= levels) break;
    root = best;
    levels = trialLevels;
    order.swap(trial);
    lastLevel = trialLast;
  }
  return root;
}

// Cuthill-McKee numbering of root's component, appended to order.
void cuthillMcKee(const Graph& g, std::int32_t root, std::vector<std::int32_t>& mark,
                  std::vector<std::int32_t>& order) {
  const std::size_t begin = order.size();
  order.push_back(root);
  mark[root] = -2;
  std::vector<std::int32_t> next;
  for (std::size_t k = begin; k < order.size(); ++k) {
    const std::int32_t i = order[k];
    next.clear();
    for (std::int64_t j = g.a.rowPtr[i], e = g.a.rowPtr[i + 1]; j < e; ++j) {
      const std::int32_t c = g.a.col[j];
      if (mark[c] == -2) continue;
      mark[c] = -2;
      next.push_back(c);
    }
    std::sort(next.begin(), next.end(), [&g](std::int32_t p, std::int32_t q) {
      return g.degree[p] != g.degree[q] ? g.degree[p] < g.degree[q] : p < q;
    });
    order.insert(order.end(), next.begin(), next.end());
  }
}

// Bit b of x moved to bit 2b (x below 2^32) or 3b (x below 2^21).
std::uint64_t spread2(std::uint64_t x) {
  x = (x | x << 16) & 0x0000ffff0000ffffULL;
  x = (x | x << 8) & 0x00ff00ff00ff00ffULL;
  x = (x | x << 4) & 0x0f0f0f0f0f0f0f0fULL;
  x = (x | x << 2) & 0x3333333333333333ULL;
  return (x | x << 1) & 0x5555555555555555ULL;
}

std::uint64_t spread3(std::uint64_t x) {
  x = (x | x << 32) & 0x001f00000000ffffULL;
  x = (x | x << 16) & 0x001f0000ff0000ffULL;
  x = (x | x << 8) & 0x100f00f00f00f00fULL;
  x = (x | x << 4) & 0x10c30c30c30c30c3ULL;
  return (x | x << 2) & 0x1249249249249249ULL;
}

// The Hilbert index of the grid point x (Axes coordinates of `bits` bits
// each) by Skilling's transform to the transposed index, then its bits
// interleaved from the highest, x[0]'s first. Written without branches on
// the bits (they follow the points, so a branch would be mispredicted half
// the time).
template <int Axes>
std::uint64_t hilbertKey(std::array<std::uint32_t, 3> x, int bits) {
  const std::uint32_t top = std::uint32_t{1} << (bits - 1);
  for (std::uint32_t q = top; q > 1; q >>= 1) {
    const std::uint32_t p = q - 1;
    for (int i = 0; i < Axes; ++i) {
      const std::uint32_t set = 0u - static_cast<std::uint32_t>((x[i] & q) != 0);
      x[0] ^= p & set;  // bit set: invert the low bits of x[0]
      const std::uint32_t t = (x[0] ^ x[i]) & p & ~set;  // else exchange them with x[i]'s
      x[0] ^= t;
      x[i] ^= t;
    }
  }
  for (int i = 1; i < Axes; ++i) x[i] ^= x[i - 1];
  std::uint32_t t = 0;
  for (std::uint32_t q = top; q > 1; q >>= 1) t ^= (q - 1) & (0u - static_cast<std::uint32_t>((x[Axes - 1] & q) != 0));
  for (int i = 0; i < Axes; ++i) x[i] ^= t;
  if constexpr (Axes == 1) return x[0];
  if constexpr (Axes == 2) return spread2(x[0]) << 1 | spread2(x[1]);
  return spread3(x[0]) << 2 | spread3(x[1]) << 1 | spread3(x[2]);
}

}  // namespace

void boundingBox(const std::vector<double>& xyz, std::array<double, 3>& lo, std::array<double, 3>& hi) {
  const std::int64_t n = static_cast<std::int64_t>(xyz.size() / 3);
  lo = hi = {0.0, 0.0, 0.0};
  if (n == 0) return;
  // every block starts from the first point, as a serial pass does, so
  // that the box is the serial pass's (NaN coordinates included)
  for (int a = 0; a < 3; ++a) lo[a] = hi[a] = xyz[a];
  const int threads = n > kParallelMin ? omp_get_max_threads() : 1;
  std::vector<std::array<double, 6>> part(static_cast<std::size_t>(threads));
#pragma omp parallel num_threads(threads)
  {
    const int t = omp_get_thread_num();
    const std::int64_t begin = n * t / threads, end = n * (t + 1) / threads;
    std::array<double, 6> box{lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
    for (std::int64_t i = begin; i < end; ++i)
      for (int a = 0; a < 3; ++a) {
        box[a] = std::min(box[a], xyz[3 * i + a]);
        box[3 + a] = std::max(box[3 + a], xyz[3 * i + a]);
      }
    part[static_cast<std::size_t>(t)] = box;
  }
  for (const std::array<double, 6>& box : part)
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], box[a]);
      hi[a] = std::max(hi[a], box[3 + a]);
    }
}

HilbertCurve::HilbertCurve(const std::array<double, 3>& lo, const std::array<double, 3>& hi, std::int64_t points)
    : lo_(lo), hi_(hi) {
  for (int a = 0; a < 3; ++a)
    if (hi[a] > lo[a]) axis_[axes_++] = a;
  if (axes_ == 0) return;
  while (bits_ < std::min(31, 63 / axes_) &&
         std::ldexp(1.0, axes_ * bits_) < std::pow(4.0, axes_) * static_cast<double>(points))
    ++bits_;
  cells_ = std::ldexp(1.0, bits_) - 1.0;
}

std::uint64_t HilbertCurve::key(const double* p) const {
  std::array<std::uint32_t, 3> x{0, 0, 0};
  for (int k = 0; k < axes_; ++k) {
    const int a = axis_[k];
    const double t = (p[a] - lo_[a]) / (hi_[a] - lo_[a]);
    x[k] = static_cast<std::uint32_t>(std::floor(std::min(std::max(t, 0.0), 1.0) * cells_));
  }
  switch (axes_) {
    case 0: return 0;
    case 1: return hilbertKey<1>(x, bits_);
    case 2: return hilbertKey<2>(x, bits_);
    default: return hilbertKey<3>(x, bits_);
  }
}

std::vector<std::int32_t> hilbertOrder(const std::vector<double>& xyz) {
  const std::int64_t n = static_cast<std::int64_t>(xyz.size() / 3);
  std::array<double, 3> lo, hi;
  boundingBox(xyz, lo, hi);
  const HilbertCurve curve(lo, hi, n);
  std::vector<std::int32_t> order(static_cast<std::size_t>(n));
  if (curve.axes() == 0) {  // one point, or none
    std::iota(order.begin(), order.end(), 0);
    return order;
  }
  const int keyBits = curve.keyBits();
  const int indexBits = bitsFor(n);
  if (keyBits + indexBits > 64) {  // beyond some 10^8 points: the pairs sorted
    std::vector<std::pair<std::uint64_t, std::int32_t>> keyed(static_cast<std::size_t>(n));
#pragma omp parallel for schedule(static) if (n > kParallelMin)
    for (std::int64_t i = 0; i < n; ++i) keyed[static_cast<std::size_t>(i)] = {curve.key(&xyz[3 * i]), static_cast<std::int32_t>(i)};
    std::sort(keyed.begin(), keyed.end());
    for (std::int64_t k = 0; k < n; ++k) order[static_cast<std::size_t>(k)] = keyed[static_cast<std::size_t>(k)].second;
    return order;
  }
  // key above the index in one word, made in index order and sorted
  // stably by the key: ties stay in index order
  const std::uint64_t indexMask = (std::uint64_t{1} << indexBits) - 1;
  std::vector<std::uint64_t> items(static_cast<std::size_t>(n));
#pragma omp parallel for schedule(static) if (n > kParallelMin)
  for (std::int64_t i = 0; i < n; ++i) items[static_cast<std::size_t>(i)] = curve.key(&xyz[3 * i]) << indexBits | static_cast<std::uint64_t>(i);
  radixSort(items, keyBits, [&](std::uint64_t item) { return item >> indexBits; });
#pragma omp parallel for schedule(static) if (n > kParallelMin)
  for (std::int64_t k = 0; k < n; ++k)
    order[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(items[static_cast<std::size_t>(k)] & indexMask);
  return order;
}

std::vector<std::int32_t> reverseCuthillMcKee(const CsrMatrix& pattern) {
  const Graph g(pattern);
  const std::int32_t n = pattern.n;
  // mark: -2 numbered, otherwise the stamp of the last level search.
  std::vector<std::int32_t> mark(static_cast<std::size_t>(n), -1);
  std::vector<std::int32_t> order, scratch;
  order.reserve(static_cast<std::size_t>(n));
  std::int32_t stamp = 0;
  for (std::int32_t start = 0; start < n; ++start) {
    if (mark[start] == -2) continue;
    const std::int32_t root = pseudoPeripheralNode(g, start, mark, stamp, scratch);
    cuthillMcKee(g, root, mark, order);
  }
  std::reverse(order.begin(), order.end());
  return order;
}

std::vector<std::int32_t> inversePermutation(const std::vector<std::int32_t>& perm) {
  std::vector<std::int32_t> inverse(perm.size());
  for (std::size_t k = 0; k < perm.size(); ++k) inverse[static_cast<std::size_t>(perm[k])] = static_cast<std::int32_t>(k);
  return inverse;
}

CsrMatrix permuteSymmetric(const CsrMatrix& A, const std::vector<std::int32_t>& perm) {
  if (perm.size() != static_cast<std::size_t>(A.n))
    throw std::invalid_argument("permuteSymmetric: the permutation does not match the matrix size");
  const std::vector<std::int32_t> inverse = inversePermutation(perm);
  CsrMatrix B;
  B.n = A.n;
  B.rowPtr.assign(static_cast<std::size_t>(A.n) + 1, 0);
  for (std::int32_t k = 0; k < A.n; ++k)  // pass 1: row lengths
    B.rowPtr[k + 1] = B.rowPtr[k] + (A.rowPtr[perm[k] + 1] - A.rowPtr[perm[k]]);
  B.col.resize(static_cast<std::size_t>(B.nnz()));
  B.val.resize(static_cast<std::size_t>(B.nnz()));
  parallelFor(A.n, [&](std::int64_t k) {  // pass 2: renamed columns, sorted with their values
    const std::int64_t begin = B.rowPtr[k];
    std::int64_t p = begin;
    for (std::int64_t j = A.rowPtr[perm[k]], e = A.rowPtr[perm[k] + 1]; j < e; ++j, ++p) {
      const std::int32_t c = inverse[A.col[j]];
      const double v = A.val[j];
      std::int64_t q = p;
      for (; q > begin && B.col[q - 1] > c; --q) {
        B.col[q] = B.col[q - 1];
        B.val[q] = B.val[q - 1];
      }
      B.col[q] = c;
      B.val[q] = v;
    }
  });
  return B;
}

std::int64_t bandwidth(const CsrMatrix& A) {
  std::int64_t w = 0;
  for (std::int32_t i = 0; i < A.n; ++i)
    for (std::int64_t j = A.rowPtr[i], e = A.rowPtr[i + 1]; j < e; ++j)
      w = std::max<std::int64_t>(w, std::abs(static_cast<std::int64_t>(A.col[j]) - i));
  return w;
}

}  // namespace thermal
