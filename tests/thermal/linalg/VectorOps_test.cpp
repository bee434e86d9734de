// Vector kernels: values against plain loops, and the same bits for any
// thread count.

#include "linalg/VectorOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "PoissonProblems.h"
#include "ThreadCounts.h"

namespace thermal {
namespace {

std::vector<double> wave(std::int64_t n, double phase) {
  std::vector<double> v(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) v[i] = std::sin(0.37 * i + phase) + 1e-3 * (i % 17);
  return v;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(VectorOps, MatchPlainLoopsAcrossBlockBoundaries) {
  for (const std::int64_t n : {0, 1, 4095, 4096, 4097, 70001}) {
    const std::vector<double> x = wave(n, 0.1), y = wave(n, 2.3);
    double plain = 0.0;
    for (std::int64_t i = 0; i < n; ++i) plain += x[i] * y[i];
    EXPECT_NEAR(dot(x, y), plain, 1e-12 * n) << "n = " << n;
    EXPECT_NEAR(norm2(x), std::sqrt(dot(x, x)), 0.0) << "n = " << n;

    std::vector<double> z = y;
    axpy(0.5, x, z);  // z = y + 0.5 x
    std::vector<double> w = y;
    xpay(x, -2.0, w);  // w = x - 2 y
    for (std::int64_t i = 0; i < n; ++i) {
      ASSERT_EQ(z[i], y[i] + 0.5 * x[i]) << "n = " << n << ", i = " << i;
      ASSERT_EQ(w[i], x[i] + -2.0 * y[i]) << "n = " << n << ", i = " << i;
    }
  }
}

TEST(VectorOps, SpmvAndResidualMatchRowSums) {
  const CsrMatrix A = test::heatMatrix(test::structuredMesh(test::ElementKind::Triangle6, 9));
  const std::vector<double> x = wave(A.n, 0.7), b = wave(A.n, 1.9);
  std::vector<double> y, r(A.n);
  spmv(A, x, y);
  residual(A, b.data(), x.data(), r.data());
  for (std::int32_t i = 0; i < A.n; ++i) {
    double s = 0.0;
    for (std::int64_t j = A.rowPtr[i]; j < A.rowPtr[i + 1]; ++j) s += A.val[j] * x[A.col[j]];
    EXPECT_EQ(y[i], s);
    EXPECT_EQ(r[i], b[i] - s);
  }
}

TEST(VectorOps, SameBitsForAnyThreadCount) {
  test::ThreadCountGuard guard;
  const CsrMatrix A = test::heatMatrix(test::structuredMesh(test::ElementKind::Triangle3, 201));
  const std::vector<double> x = wave(A.n, 0.2), y = wave(A.n, 1.1);
  std::vector<double> firstAx;
  double firstDot = 0.0, firstNorm = 0.0;
  for (const int threads : test::threadCounts()) {
    omp_set_num_threads(threads);
    std::vector<double> Ax;
    spmv(A, x, Ax);
    const double d = dot(x, y), nrm = norm2(Ax);
    if (threads == 1) {
      firstAx = Ax;
      firstDot = d;
      firstNorm = nrm;
      continue;
    }
    EXPECT_TRUE(sameBits(d, firstDot)) << threads << " threads";
    EXPECT_TRUE(sameBits(nrm, firstNorm)) << threads << " threads";
    EXPECT_EQ(0, std::memcmp(Ax.data(), firstAx.data(), Ax.size() * sizeof(double))) << threads << " threads";
  }
}

}  // namespace
}  // namespace thermal
