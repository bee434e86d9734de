#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "SLAF.h"

using namespace linalg;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// 3x3 identity in CSR form.
const int kIdR[] = {0, 1, 2, 3};
const int kIdC[] = {0, 1, 2};
const double kIdV[] = {1.0, 1.0, 1.0};

}  // namespace

TEST(SLAF, OrderZeroWritesNothingAndSumsToZero) {
  const int r[] = {0};
  double y[] = {7.0};
  matrixVectorProduct(r, nullptr, nullptr, nullptr, y, 0);
  EXPECT_EQ(7.0, y[0]);
  EXPECT_EQ(0.0, dotProduct(nullptr, nullptr, 0));
  EXPECT_EQ(0.0, error(r, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(0.0, fast_error(r, nullptr, nullptr, nullptr, nullptr, 0, 1.0));
}

// Row 0 stores column 0 twice, row 1 is empty, row 2 lists its columns in
// descending order.
TEST(SLAF, DuplicateColumnEmptyRowAndUnsortedRow) {
  const int r[] = {0, 2, 2, 4};
  const int c[] = {0, 0, 2, 0};
  const double v[] = {2.0, 3.0, 1.0, 4.0};
  const double x[] = {1.0, 2.0, 3.0};
  double y[] = {-1.0, -1.0, -1.0};
  matrixVectorProduct(r, c, v, x, y, 3);
  EXPECT_EQ(5.0, y[0]);
  EXPECT_EQ(0.0, y[1]);
  EXPECT_EQ(7.0, y[2]);

  // Residual (1, 2, 2): the empty row contributes b[1]^2.
  const double b[] = {6.0, 2.0, 9.0};
  EXPECT_EQ(3.0, error(r, c, v, x, b, 3));
  EXPECT_EQ(3.0, fast_error(r, c, v, x, b, 3, 100.0));
}

// Terms 1, 1e16, -1e16 give 0.0 when added from 0.0 in ascending order
// (1e16 absorbs the 1) and 1.0 in any order that cancels the large terms
// first; -0.0 alone gives +0.0 only when the sum starts from +0.0.
TEST(SLAF, SumsStartFromZeroInAscendingOrder) {
  const struct {
    std::vector<double> terms;
    double expected;
  } cases[] = {
      {{1.0, 1e16, -1e16}, 0.0},
      {{-1e16, 1e16, 1.0}, 1.0},
      {{-0.0}, 0.0},
  };
  for (const auto& k : cases) {
    const int m = static_cast<int>(k.terms.size());
    const std::vector<double> ones(m, 1.0);
    const double d = dotProduct(k.terms.data(), ones.data(), m);
    EXPECT_EQ(k.expected, d) << "first term " << k.terms[0];
    EXPECT_FALSE(std::signbit(d)) << "first term " << k.terms[0];

    // The same terms as one matrix row: A = [terms] (1 x m), x = 1, b = 0.
    const int r[] = {0, m};
    std::vector<int> c(m);
    for (int j = 0; j < m; ++j) c[j] = j;
    double y = -1.0;
    matrixVectorProduct(r, c.data(), k.terms.data(), ones.data(), &y, 1);
    EXPECT_EQ(k.expected, y) << "first term " << k.terms[0];
    EXPECT_FALSE(std::signbit(y)) << "first term " << k.terms[0];
    EXPECT_EQ(k.expected, rowProduct(r, c.data(), k.terms.data(), ones.data(), 0));
    const double b = 0.0;
    EXPECT_EQ(k.expected, error(r, c.data(), k.terms.data(), ones.data(), &b, 1));
  }
}

// Identity 3x3, x = 0, b = (1, 2, 3): the running sum of squares goes 1, 5, 14
// and is compared with tol before every row.
TEST(SLAF, FastErrorStopsOnceTheSumOfSquaresReachesTol) {
  const double x[] = {0.0, 0.0, 0.0};
  const double b[] = {1.0, 2.0, 3.0};
  EXPECT_EQ(std::sqrt(14.0), error(kIdR, kIdC, kIdV, x, b, 3));
  const struct {
    double tol;
    double expected;
  } cases[] = {
      {4.0, std::sqrt(5.0)}, {5.0, std::sqrt(5.0)}, {5.5, std::sqrt(14.0)},
      {100.0, std::sqrt(14.0)}, {1.0, 1.0}, {0.0, 0.0}, {-1.0, 0.0},
      {kNaN, 0.0},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(k.expected, fast_error(kIdR, kIdC, kIdV, x, b, 3, k.tol))
        << "tol " << k.tol;
  }
}

TEST(SLAF, NotANumberResidualPropagates) {
  const double x[] = {0.0, 0.0, 0.0};
  const double b[] = {kNaN, 2.0, 3.0};
  EXPECT_TRUE(std::isnan(error(kIdR, kIdC, kIdV, x, b, 3)));
  EXPECT_TRUE(std::isnan(fast_error(kIdR, kIdC, kIdV, x, b, 3, 100.0)));
}
