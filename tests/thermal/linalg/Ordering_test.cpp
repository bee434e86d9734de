// The Hilbert curve order, reverse Cuthill-McKee and the symmetric permutation.

#include "linalg/Ordering.h"

#include <gtest/gtest.h>

#include <algorithm>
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
