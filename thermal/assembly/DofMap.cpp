#include "assembly/DofMap.h"

#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "assembly/RadixSort.h"
#include "mesh/Mesh.h"

namespace thermal {

namespace {

// Loops shorter than this run on the calling thread.
constexpr std::int64_t kParallelMin = 16384;

// The bounding box of the points: lo and hi per axis. Every block starts
// from the first point, as a serial pass does, so that the box is the
// serial pass's for any thread count (NaN coordinates included).
void boundingBox(const std::vector<double>& xyz, std::array<double, 3>& lo, std::array<double, 3>& hi) {
  const std::int64_t n = static_cast<std::int64_t>(xyz.size() / 3);
  lo = hi = {0.0, 0.0, 0.0};
  if (n == 0) return;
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

// The grid point of node i: its coordinates along the axes with an
// extent, scaled to [0, cells].
struct GridOf {
  const std::vector<double>& xyz;
  std::array<double, 3> lo, hi;
  std::array<int, 3> axis;
  int axes;
  double cells;

  std::array<std::uint32_t, 3> operator()(std::int64_t i) const {
    std::array<std::uint32_t, 3> x{0, 0, 0};
    for (int k = 0; k < axes; ++k) {
      const int a = axis[k];
      x[k] = static_cast<std::uint32_t>(std::floor((xyz[3 * i + a] - lo[a]) / (hi[a] - lo[a]) * cells));
    }
    return x;
  }
};

template <int Axes>
std::uint64_t keyOfNode(const GridOf& grid, std::int64_t i, int bits) {
  return hilbertKey<Axes>(grid(i), bits);
}

}  // namespace

std::vector<std::int32_t> hilbertNodeOrder(const std::vector<double>& xyz) {
  const std::int64_t n = static_cast<std::int64_t>(xyz.size() / 3);
  GridOf grid{xyz, {}, {}, {}, 0, 0.0};
  boundingBox(xyz, grid.lo, grid.hi);
  for (int a = 0; a < 3; ++a)
    if (grid.hi[a] > grid.lo[a]) grid.axis[grid.axes++] = a;
  std::vector<std::int32_t> order(static_cast<std::size_t>(n));
  if (grid.axes == 0) {  // one point, or none
    std::iota(order.begin(), order.end(), 0);
    return order;
  }
  // about 4 grid cells per point spacing along each axis: finer would only
  // split ties, and each bit costs a round of the transform
  const int axes = grid.axes;
  int bits = 1;
  while (bits < std::min(31, 63 / axes) && std::ldexp(1.0, axes * bits) < std::pow(4.0, axes) * static_cast<double>(n))
    ++bits;
  grid.cells = std::ldexp(1.0, bits) - 1.0;
  const auto key = [&](std::int64_t i) {
    return axes == 1 ? keyOfNode<1>(grid, i, bits) : axes == 2 ? keyOfNode<2>(grid, i, bits) : keyOfNode<3>(grid, i, bits);
  };
  const int keyBits = axes * bits;
  const int indexBits = bitsFor(n);
  if (keyBits + indexBits > 64) {  // beyond some 10^8 nodes: the pairs sorted
    std::vector<std::pair<std::uint64_t, std::int32_t>> keyed(static_cast<std::size_t>(n));
#pragma omp parallel for schedule(static) if (n > kParallelMin)
    for (std::int64_t i = 0; i < n; ++i) keyed[static_cast<std::size_t>(i)] = {key(i), static_cast<std::int32_t>(i)};
    std::sort(keyed.begin(), keyed.end());
    for (std::int64_t k = 0; k < n; ++k) order[static_cast<std::size_t>(k)] = keyed[static_cast<std::size_t>(k)].second;
    return order;
  }
  // key above the index in one word, made in index order and sorted
  // stably by the key: ties stay in index order
  const std::uint64_t indexMask = (std::uint64_t{1} << indexBits) - 1;
  std::vector<std::uint64_t> items(static_cast<std::size_t>(n));
#pragma omp parallel for schedule(static) if (n > kParallelMin)
  for (std::int64_t i = 0; i < n; ++i) items[static_cast<std::size_t>(i)] = key(i) << indexBits | static_cast<std::uint64_t>(i);
  radixSort(items, keyBits, [&](std::uint64_t item) { return item >> indexBits; });
#pragma omp parallel for schedule(static) if (n > kParallelMin)
  for (std::int64_t k = 0; k < n; ++k)
    order[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(items[static_cast<std::size_t>(k)] & indexMask);
  return order;
}

DofMap::DofMap(const Mesh& mesh, const std::vector<std::int32_t>& order, const std::vector<std::int32_t>& fixedNodes,
               const std::vector<std::int32_t>& masters)
    : slot_(mesh.nodeCount(), kInactive), fixedCount_(static_cast<std::int32_t>(fixedNodes.size())) {
  for (std::size_t k = 0; k < fixedNodes.size(); ++k)
    slot_[static_cast<std::size_t>(fixedNodes[k])] = -1 - static_cast<std::int32_t>(k);
  const auto masterOf = [&](std::int32_t v) { return masters.empty() ? v : masters[static_cast<std::size_t>(v)]; };
  // the other nodes of the cells get rows, in the locality order; a tied
  // class's row is its master's
  std::vector<char> inCell(mesh.nodeCount(), 0);
  const std::int32_t* cellNodes = mesh.cells.nodes.data();
  const std::int64_t entries = static_cast<std::int64_t>(mesh.cells.nodes.size());
#pragma omp parallel for schedule(static) if (entries > kParallelMin)
  for (std::int64_t j = 0; j < entries; ++j)  // threads may mark one node together
    __atomic_store_n(&inCell[static_cast<std::size_t>(masterOf(cellNodes[j]))], 1, __ATOMIC_RELAXED);
  // a process's contact faces may reach nodes of another's cells only
  for (const std::int32_t v : mesh.contacts.nodes) inCell[static_cast<std::size_t>(masterOf(v))] = 1;
  const auto takesRow = [&](std::int32_t v) {
    return inCell[static_cast<std::size_t>(v)] && slot_[static_cast<std::size_t>(v)] == kInactive && masterOf(v) == v;
  };
  // the rows of fixed blocks of the order: counted, then numbered from
  // each block's first row
  const std::int64_t n = static_cast<std::int64_t>(order.size()), block = 65536;
  const std::int64_t blocks = (n + block - 1) / block;
  std::vector<std::int32_t> first(static_cast<std::size_t>(blocks) + 1, 0);
#pragma omp parallel for schedule(static) if (blocks > 1)
  for (std::int64_t b = 0; b < blocks; ++b) {
    std::int32_t rows = 0;
    for (std::int64_t k = b * block; k < std::min(n, (b + 1) * block); ++k) rows += takesRow(order[static_cast<std::size_t>(k)]);
    first[static_cast<std::size_t>(b) + 1] = rows;
  }
  for (std::int64_t b = 0; b < blocks; ++b) first[static_cast<std::size_t>(b) + 1] += first[static_cast<std::size_t>(b)];
  nodeOfRow_.resize(static_cast<std::size_t>(first.back()));
#pragma omp parallel for schedule(static) if (blocks > 1)
  for (std::int64_t b = 0; b < blocks; ++b) {
    std::int32_t row = first[static_cast<std::size_t>(b)];
    for (std::int64_t k = b * block; k < std::min(n, (b + 1) * block); ++k) {
      const std::int32_t v = order[static_cast<std::size_t>(k)];
      if (!takesRow(v)) continue;
      slot_[static_cast<std::size_t>(v)] = row;  // v's own entry: it takes no other row's test
      nodeOfRow_[static_cast<std::size_t>(row++)] = v;
    }
  }
  for (std::size_t v = 0; v < masters.size(); ++v) {
    const std::int32_t m = slot_[static_cast<std::size_t>(masters[v])];
    if (masters[v] == static_cast<std::int32_t>(v) || slot_[v] != kInactive || m < 0) continue;
    slot_[v] = m;
    slaves_.push_back(static_cast<std::int32_t>(v));
  }
}

void DofMap::gatherFree(const std::vector<double>& T, std::vector<double>& x) const {
  x.resize(nodeOfRow_.size());
  const std::int64_t n = static_cast<std::int64_t>(nodeOfRow_.size());
#pragma omp parallel for schedule(static) if (n > 16384)
  for (std::int64_t r = 0; r < n; ++r) x[r] = T[static_cast<std::size_t>(nodeOfRow_[r])];
}

void DofMap::scatterFree(const std::vector<double>& x, std::vector<double>& T) const {
  const std::int64_t n = static_cast<std::int64_t>(nodeOfRow_.size());
#pragma omp parallel for schedule(static) if (n > 16384)
  for (std::int64_t r = 0; r < n; ++r) T[static_cast<std::size_t>(nodeOfRow_[r])] = x[r];
  for (const std::int32_t v : slaves_) T[static_cast<std::size_t>(v)] = x[static_cast<std::size_t>(slot_[static_cast<std::size_t>(v)])];
}

std::size_t DofMap::bytes() const {
  return (slot_.capacity() + nodeOfRow_.capacity() + slaves_.capacity()) * sizeof(std::int32_t);
}

}  // namespace thermal
