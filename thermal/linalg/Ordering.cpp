#include "linalg/Ordering.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <parallel/algorithm>
#include <stdexcept>

#include "linalg/ParallelBlocks.h"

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

// The Hilbert index of the grid point x (axes coordinates of `bits` bits
// each) by Skilling's transform to the transposed index, then its bits
// interleaved from the highest.
std::uint64_t hilbertKey(std::array<std::uint32_t, 3> x, int axes, int bits) {
  const std::uint32_t top = std::uint32_t{1} << (bits - 1);
  for (std::uint32_t q = top; q > 1; q >>= 1) {
    const std::uint32_t p = q - 1;
    for (int i = 0; i < axes; ++i) {
      if (x[i] & q) {
        x[0] ^= p;
      } else {
        const std::uint32_t t = (x[0] ^ x[i]) & p;
        x[0] ^= t;
        x[i] ^= t;
      }
    }
  }
  for (int i = 1; i < axes; ++i) x[i] ^= x[i - 1];
  std::uint32_t t = 0;
  for (std::uint32_t q = top; q > 1; q >>= 1)
    if (x[axes - 1] & q) t ^= q - 1;
  for (int i = 0; i < axes; ++i) x[i] ^= t;
  std::uint64_t key = 0;
  for (int b = bits - 1; b >= 0; --b)
    for (int i = 0; i < axes; ++i) key = key << 1 | ((x[i] >> b) & 1u);
  return key;
}

}  // namespace

std::vector<std::int32_t> hilbertOrder(const std::vector<double>& xyz) {
  const std::int64_t n = static_cast<std::int64_t>(xyz.size() / 3);
  std::array<double, 3> lo{0, 0, 0}, hi{0, 0, 0};
  if (n > 0) {
    for (int a = 0; a < 3; ++a) lo[a] = hi[a] = xyz[a];
    for (std::int64_t i = 1; i < n; ++i)
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], xyz[3 * i + a]);
        hi[a] = std::max(hi[a], xyz[3 * i + a]);
      }
  }
  std::array<int, 3> axis{};
  int axes = 0;
  for (int a = 0; a < 3; ++a)
    if (hi[a] > lo[a]) axis[axes++] = a;
  std::vector<std::pair<std::uint64_t, std::int32_t>> keyed(static_cast<std::size_t>(n));
  // about 4 grid cells per point spacing along each axis: finer would only
  // split ties, and each bit costs a round of the transform
  int bits = 1;
  while (bits < std::min(31, 63 / std::max(axes, 1)) && std::ldexp(1.0, axes * bits) < std::pow(4.0, axes) * static_cast<double>(n))
    ++bits;
  const double cells = std::ldexp(1.0, bits) - 1.0;
  parallelFor(n, [&](std::int64_t i) {
    std::array<std::uint32_t, 3> x{0, 0, 0};
    for (int k = 0; k < axes; ++k) {
      const int a = axis[k];
      x[k] = static_cast<std::uint32_t>(std::floor((xyz[3 * i + a] - lo[a]) / (hi[a] - lo[a]) * cells));
    }
    keyed[static_cast<std::size_t>(i)] = {axes == 0 ? 0 : hilbertKey(x, axes, bits), static_cast<std::int32_t>(i)};
  });
  __gnu_parallel::sort(keyed.begin(), keyed.end());
  std::vector<std::int32_t> order(static_cast<std::size_t>(n));
  parallelFor(n, [&](std::int64_t k) { order[static_cast<std::size_t>(k)] = keyed[static_cast<std::size_t>(k)].second; });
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
