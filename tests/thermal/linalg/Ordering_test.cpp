// Reverse Cuthill-McKee and the symmetric permutation.

#include "linalg/Ordering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "PoissonProblems.h"
#include "linalg/VectorOps.h"

namespace thermal {
namespace {

bool isPermutation(std::vector<std::int32_t> p) {
  std::sort(p.begin(), p.end());
  for (std::size_t k = 0; k < p.size(); ++k)
    if (p[k] != static_cast<std::int32_t>(k)) return false;
  return true;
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
