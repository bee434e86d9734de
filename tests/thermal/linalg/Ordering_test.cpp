// The Hilbert curve order, reverse Cuthill-McKee and the symmetric permutation.

#include "linalg/Ordering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <random>

#include "PoissonProblems.h"
#include "ThreadCounts.h"
#include "linalg/VectorOps.h"

namespace thermal {
namespace {

bool isPermutation(std::vector<std::int32_t> p) {
  std::sort(p.begin(), p.end());
  for (std::size_t k = 0; k < p.size(); ++k)
    if (p[k] != static_cast<std::int32_t>(k)) return false;
  return true;
}

// A plain Hilbert curve order to check the fast one against: Skilling's
// transform bit by bit with branches, the bits interleaved one at a time,
// and the (key, index) pairs sorted.
std::vector<std::int32_t> referenceHilbertOrder(const std::vector<double>& xyz) {
  const std::int64_t n = static_cast<std::int64_t>(xyz.size() / 3);
  std::array<double, 3> lo{0, 0, 0}, hi{0, 0, 0};
  for (std::int64_t i = 0; i < n; ++i)
    for (int a = 0; a < 3; ++a) {
      lo[a] = i == 0 ? xyz[a] : std::min(lo[a], xyz[3 * i + a]);
      hi[a] = i == 0 ? xyz[a] : std::max(hi[a], xyz[3 * i + a]);
    }
  std::array<int, 3> axis{};
  int axes = 0;
  for (int a = 0; a < 3; ++a)
    if (hi[a] > lo[a]) axis[axes++] = a;
  int bits = 1;
  while (axes > 0 && bits < std::min(31, 63 / axes) &&
         std::ldexp(1.0, axes * bits) < std::pow(4.0, axes) * static_cast<double>(n))
    ++bits;
  const double cells = std::ldexp(1.0, bits) - 1.0;
  std::vector<std::pair<std::uint64_t, std::int32_t>> keyed;
  for (std::int64_t i = 0; i < n; ++i) {
    std::array<std::uint32_t, 3> x{0, 0, 0};
    for (int k = 0; k < axes; ++k)
      x[k] = static_cast<std::uint32_t>(std::floor((xyz[3 * i + axis[k]] - lo[axis[k]]) / (hi[axis[k]] - lo[axis[k]]) * cells));
    const std::uint32_t top = std::uint32_t{1} << (bits - 1);
    for (std::uint32_t q = top; q > 1; q >>= 1)
      for (int k = 0; k < axes; ++k) {
        if (x[k] & q) {
          x[0] ^= q - 1;
        } else {
          const std::uint32_t t = (x[0] ^ x[k]) & (q - 1);
          x[0] ^= t;
          x[k] ^= t;
        }
      }
    for (int k = 1; k < axes; ++k) x[k] ^= x[k - 1];
    std::uint32_t t = 0;
    for (std::uint32_t q = top; q > 1; q >>= 1)
      if (axes > 0 && (x[axes - 1] & q)) t ^= q - 1;
    std::uint64_t key = 0;
    for (int b = bits - 1; b >= 0; --b)
      for (int k = 0; k < axes; ++k) key = key << 1 | (((x[k] ^ t) >> b) & 1u);
    keyed.push_back({axes == 0 ? 0 : key, static_cast<std::int32_t>(i)});
  }
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::int32_t> order;
  for (const auto& [key, i] : keyed) order.push_back(i);
  return order;
}

// A shuffled 128 x 128 grid of points in the plane y = 2 (so the curve
// must run over x and z): the curve visits neighbours one after the other,
// the same way for any thread count.
TEST(Ordering, HilbertCurveWalksAShuffledGridInSmallSteps) {
  const int side = 128;
  std::vector<std::int32_t> shuffle(side * side);
  std::iota(shuffle.begin(), shuffle.end(), 0);
  std::shuffle(shuffle.begin(), shuffle.end(), std::mt19937(7));
  std::vector<double> xyz(3 * shuffle.size());
  for (std::size_t k = 0; k < shuffle.size(); ++k) {
    xyz[3 * k] = shuffle[k] % side;
    xyz[3 * k + 1] = 2.0;
    xyz[3 * k + 2] = shuffle[k] / side;
  }
  test::ThreadCountGuard guard;
  omp_set_num_threads(1);
  const std::vector<std::int32_t> order = hilbertOrder(xyz);
  ASSERT_EQ(order.size(), shuffle.size());
  EXPECT_TRUE(isPermutation(order));
  double steps = 0.0;
  for (std::size_t k = 1; k < order.size(); ++k)
    steps += std::hypot(xyz[3 * order[k]] - xyz[3 * order[k - 1]], xyz[3 * order[k] + 2] - xyz[3 * order[k - 1] + 2]);
  EXPECT_LT(steps / static_cast<double>(order.size() - 1), 1.2);  // shuffled: about 67
  for (const int threads : test::threadCounts()) {
    omp_set_num_threads(threads);
    EXPECT_EQ(hilbertOrder(xyz), order) << threads << " threads";
  }
  EXPECT_EQ(hilbertOrder(std::vector<double>{1, 2, 3, 1, 2, 3}), (std::vector<std::int32_t>{0, 1}));  // one point twice
}

// The fast Hilbert curve order is the plain one, for any thread count: clouds in 3-D, in a tilted plane and on a line (1, 2 and 3
// axes of extent), many points on few grid cells (ties kept in index
// order), enough of them for the threaded passes, one point and none.
TEST(Ordering, HilbertCurveOrderIsThePlainOneForAnyThreadCount) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> u(-2.0, 3.0);
  const auto cloud = [&](std::size_t n, auto place) {
    std::vector<double> xyz;
    for (std::size_t i = 0; i < n; ++i) {
      const std::array<double, 3> p = place(u(random), u(random), u(random));
      xyz.insert(xyz.end(), p.begin(), p.end());
    }
    return xyz;
  };
  const std::vector<std::pair<const char*, std::vector<double>>> cases = {
      {"cube", cloud(40000, [](double x, double y, double z) { return std::array<double, 3>{x, y, z}; })},
      {"plane", cloud(30000, [](double x, double y, double) { return std::array<double, 3>{x, 7.0, x + y}; })},
      {"line", cloud(20000, [](double x, double, double) { return std::array<double, 3>{1.0, x, 1.0}; })},
      {"ties", cloud(50000, [](double x, double y, double z) {
         return std::array<double, 3>{std::floor(x), std::floor(y), std::floor(z)};
       })},
      {"one point", {1.0, 2.0, 3.0}},
      {"none", {}}};
  const test::ThreadCountGuard guard;
  for (const auto& [name, xyz] : cases) {
    SCOPED_TRACE(name);
    const std::vector<std::int32_t> reference = referenceHilbertOrder(xyz);
    for (const int threads : test::threadCounts()) {
      omp_set_num_threads(threads);
      EXPECT_EQ(hilbertOrder(xyz), reference) << threads << " threads";
    }
  }
}

TEST(Ordering, RcmRestoresABandOnAShuffledGrid) {
  const int n = 41;  // 40 x 40 free nodes
  const CsrMatrix grid = test::heatMatrix(test::structuredMesh(test::ElementKind::Triangle3, n));
  const CsrMatrix mixed = test::shuffled(grid, 11);
  const std::vector<std::int32_t> perm = reverseCuthillMcKee(mixed);
  ASSERT_EQ(perm.size(), static_cast<std::size_t>(mixed.n));
  EXPECT_TRUE(isPermutation(perm));
  const CsrMatrix ordered = permuteSymmetric(mixed, perm);
  EXPECT_GT(bandwidth(mixed), 10 * n);
  EXPECT_LE(bandwidth(ordered), 2 * n);
  EXPECT_EQ(reverseCuthillMcKee(mixed), perm);  // deterministic
}

TEST(Ordering, RcmCoversEveryComponent) {
  // Two separate grids and an isolated node.
  const CsrMatrix a = test::heatMatrix(test::structuredMesh(test::ElementKind::Quadrangle4, 6));
  CsrMatrix two;
  two.n = 2 * a.n + 1;
  two.rowPtr.push_back(0);
  for (int copy = 0; copy < 2; ++copy)
    for (std::int32_t i = 0; i < a.n; ++i) {
      for (std::int64_t j = a.rowPtr[i]; j < a.rowPtr[i + 1]; ++j) {
        two.col.push_back(a.col[j] + copy * a.n);
        two.val.push_back(a.val[j]);
      }
      two.rowPtr.push_back(static_cast<std::int64_t>(two.col.size()));
    }
  two.col.push_back(two.n - 1);
  two.val.push_back(1.0);
  two.rowPtr.push_back(static_cast<std::int64_t>(two.col.size()));
  EXPECT_TRUE(isPermutation(reverseCuthillMcKee(two)));
}

TEST(Ordering, PermutedMatrixActsOnPermutedVectors) {
  const CsrMatrix A = test::heatMatrix(test::structuredMesh(test::ElementKind::Triangle6, 11));
  std::vector<std::int32_t> perm(A.n);
  std::iota(perm.rbegin(), perm.rend(), 0);
  std::rotate(perm.begin(), perm.begin() + 7, perm.end());
  const CsrMatrix B = permuteSymmetric(A, perm);
  // B (x o perm) = (A x) o perm, where (x o perm)_k = x_perm[k]
  const std::vector<double> x = test::rightHandSide(A.n, 8);
  std::vector<double> px(A.n), Ax, Bpx;
  for (std::int32_t k = 0; k < A.n; ++k) px[k] = x[perm[k]];
  spmv(A, x, Ax);
  spmv(B, px, Bpx);
  for (std::int32_t k = 0; k < A.n; ++k) EXPECT_NEAR(Bpx[k], Ax[perm[k]], 1e-12) << k;
  for (std::int32_t k = 0; k < B.n; ++k)
    EXPECT_TRUE(std::is_sorted(B.col.begin() + B.rowPtr[k], B.col.begin() + B.rowPtr[k + 1])) << k;
}

}  // namespace
}  // namespace thermal
