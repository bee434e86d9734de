#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "AMG.h"
#include "SLAF.h"

using namespace linalg;

namespace {

struct Csr {
  int n = 0;
  std::vector<int> r, c;
  std::vector<double> v;
};

// 1-D Laplacian of n points: rows -1, 2, -1; end rows 2, -1.
Csr laplacian1D(const int n) {
  Csr a;
  a.n = n;
  a.r.push_back(0);
  for (int i = 0; i < n; ++i) {
    for (int j = i - 1; j <= i + 1; ++j)
      if (j >= 0 && j < n) {
        a.c.push_back(j);
        a.v.push_back(j == i ? 2.0 : -1.0);
      }
    a.r.push_back(int(a.c.size()));
  }
  return a;
}

Csr diagonalMatrix(const std::vector<double>& d) {
  Csr a;
  a.n = int(d.size());
  for (int i = 0; i <= a.n; ++i) a.r.push_back(i);
  for (int i = 0; i < a.n; ++i) a.c.push_back(i);
  a.v = d;
  return a;
}

// Hierarchy tables as amg keeps them, level 0 filled by amg_init.
struct Levels : AmgHierarchy {
  explicit Levels(const Csr& a) {
    amg_init(a.r.data(), a.c.data(), a.v.data(), ar, ac, av, ad, matrixSizes, a.n);
  }
  int setup(const double theta) {
    return amg_setup(ar, ac, av, ad, wr, wc, wv, matrixSizes, AMG_MAX_STEPS, theta);
  }
  Csr matrix(const int l) const {
    Csr a;
    a.n = matrixSizes[l];
    a.r.assign(ar[l], ar[l] + a.n + 1);
    a.c.assign(ac[l], ac[l] + a.r[a.n]);
    a.v.assign(av[l], av[l] + a.r[a.n]);
    return a;
  }
  // W_l as an N_l-row CSR matrix (its columns are coarse indices).
  Csr interpolation(const int l) const {
    Csr w;
    w.n = matrixSizes[l];
    w.r.assign(wr[l], wr[l] + w.n + 1);
    w.c.assign(wc[l], wc[l] + w.r[w.n]);
    w.v.assign(wv[l], wv[l] + w.r[w.n]);
    return w;
  }
};

}  // namespace

namespace {

// Runs the strength functions on a matrix and keeps their results.
struct Strength {
  int n;
  std::vector<int> sr, sc, str, stc, lambda;
  std::vector<double> sv, stv;

  Strength(const Csr& a, const double theta) : n(a.n) {
    const int ssize = strength_matrix_size(a.r.data(), a.c.data(),
                                           a.v.data(), n + 1, theta);
    sr.assign(n + 1, 0);
    sc.assign(ssize, 0);
    sv.assign(ssize, 0.0);
    str.assign(n + 1, 0);
    stc.assign(ssize, 0);
    stv.assign(ssize, 0.0);
    lambda.assign(n, 0);
    strength_matrix(a.r.data(), a.c.data(), a.v.data(), sr.data(), sc.data(),
                    sv.data(), lambda.data(), n + 1, theta);
    strength_transpose_matrix(sr.data(), sc.data(), sv.data(), str.data(),
                              stc.data(), stv.data(), lambda.data(), n + 1,
                              theta);
  }
};

std::string captureOf(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

// The reference forward Gauss-Seidel sweep, searching the diagonal in the row.
void referenceSweep(const Csr& a, std::vector<double>& x,
                    const std::vector<double>& b) {
  for (int j = 0; j < a.n; ++j) {
    double sigma = 0.0;
    double ajj = 0.0;
    for (int k = a.r[j]; k < a.r[j + 1]; ++k) {
      sigma += a.v[k] * x[a.c[k]];
      if (a.c[k] == j) ajj = a.v[k];
    }
    x[j] = (b[j] - sigma) / ajj + x[j];
  }
}

}  // namespace

TEST(AmgStrength, Laplacian1DBothNeighboursStrong) {
  const Strength s(laplacian1D(7), 0.25);
  EXPECT_EQ((std::vector<int>{0, 1, 3, 5, 7, 9, 11, 12}), s.sr);
  EXPECT_EQ((std::vector<int>{1, 0, 2, 1, 3, 2, 4, 3, 5, 4, 6, 5}), s.sc);
  EXPECT_EQ(std::vector<double>(12, -1.0), s.sv);
  EXPECT_EQ((std::vector<int>{1, 2, 2, 2, 2, 2, 1}), s.lambda);
  EXPECT_EQ(s.sr, s.str);  // symmetric pattern: S^T = S
  EXPECT_EQ(s.sc, s.stc);
}

TEST(AmgStrength, RowCases) {
  // One matrix row i (columns, values) and the strong columns expected.
  const struct {
    const char* name;
    int row;
    std::vector<int> cols;
    std::vector<double> vals;
    double theta;
    std::vector<int> strong;
  } cases[] = {
      {"weak -0.2 beside -1", 0, {0, 1, 2}, {5.0, -1.0, -0.2}, 0.25, {1}},
      {"theta 0: every negative", 0, {0, 1, 2}, {5.0, -1.0, -0.2}, 0.0, {1, 2}},
      {"theta 1: none", 0, {0, 1, 2}, {5.0, -1.0, -0.2}, 1.0, {}},
      {"positive couplings never", 0, {0, 1, 2}, {5.0, 1.0, 2.0}, 0.0, {}},
      // Quadratic elements give large positive off-diagonals: they stay out
      // of the row maximum, which is taken over -a_ij alone.
      {"large positive beside -1", 0, {0, 1, 2}, {4.0, -1.0, 5.0}, 0.25, {1}},
      {"negative diagonal ignored", 1, {0, 1, 2}, {-0.5, -9.0, -1.0}, 0.25, {0, 2}},
      {"diagonal only", 0, {0}, {3.0}, 0.25, {}},
      {"empty row", 0, {}, {}, 0.25, {}},
      {"NaN never strong", 0, {0, 1, 2}, {4.0, NAN, -1.0}, 0.25, {2}},
      {"column stored twice", 0, {0, 1, 1}, {4.0, -1.0, -1.0}, 0.25, {1, 1}},
  };
  for (const auto& t : cases) {
    // Row t.row of a 3 x 3 matrix whose other rows are empty.
    Csr a;
    a.n = 3;
    a.r = {0, 0, 0, 0};
    for (int i = t.row + 1; i <= 3; ++i) a.r[i] = int(t.cols.size());
    a.c = t.cols;
    a.v = t.vals;
    const Strength s(a, t.theta);
    const std::vector<int> got(s.sc.begin() + s.sr[t.row],
                               s.sc.begin() + s.sr[t.row + 1]);
    EXPECT_EQ(t.strong, got) << t.name;
    std::vector<int> lambda(3, 0);
    for (int k : t.strong) lambda[k] += 1;
    EXPECT_EQ(lambda, s.lambda) << t.name;
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(lambda[k], s.str[k + 1] - s.str[k]) << t.name;
  }
}

TEST(AmgStrength, TransposeListsDependantsAscendingWithValues) {
  // Row 0: -1 on 2; row 1: -3 on 2 and -2 on 0; row 2: -1 on 0 (theta 0).
  Csr a;
  a.n = 3;
  a.r = {0, 2, 5, 7};
  a.c = {0, 2, 0, 1, 2, 0, 2};
  a.v = {1.0, -1.0, -2.0, 1.0, -3.0, -1.0, 1.0};
  const Strength s(a, 0.0);
  EXPECT_EQ((std::vector<int>{0, 2, 2, 4}), s.str);
  EXPECT_EQ((std::vector<int>{1, 2, 0, 1}), s.stc);
  EXPECT_EQ((std::vector<double>{-2.0, -1.0, -1.0, -3.0}), s.stv);
}

TEST(AmgSplitting, CompareStructsOrdersByDecreasingValue) {
  const struct {
    array a, b;
    int expected;
  } cases[] = {
      {{1, 7}, {2, 0}, 1}, {{2, 0}, {2, 9}, 0}, {{3, 0}, {2, 1}, -1},
      {{-999, 0}, {0, 0}, 1},
  };
  for (const auto& t : cases)
    EXPECT_EQ(t.expected, compare_structs(&t.a, &t.b))
        << t.a.value << " vs " << t.b.value;
}

TEST(AmgSplitting, Laplacian1DPicksOddPointsInBothVariants) {
  using Pass = void (*)(int*, int*, int*, int*, int*, unsigned int*, int);
  const struct {
    const char* name;
    Pass pass;
  } variants[] = {{"pre_cpoint3", pre_cpoint3}, {"pre_cpoint", pre_cpoint}};
  for (const auto& t : variants) {
    Strength s(laplacian1D(7), 0.25);
    std::vector<unsigned int> cf(7, 0);
    t.pass(s.sr.data(), s.sc.data(), s.str.data(), s.stc.data(),
           s.lambda.data(), cf.data(), 8);
    EXPECT_EQ((std::vector<unsigned int>{0, 1, 0, 1, 0, 1, 0}), cf) << t.name;
    EXPECT_EQ(std::vector<int>(7, -999), s.lambda) << t.name;
    post_cpoint(s.sr.data(), s.sc.data(), cf.data(), 8);
    EXPECT_EQ((std::vector<unsigned int>{0, 1, 0, 1, 0, 1, 0}), cf) << t.name;
  }
}

TEST(AmgSplitting, EqualCountsTieToAscendingPointsAndIsolatedPointsBecomeC) {
  // A 6-point chain (counts 1, 2, 2, 2, 2, 1) and an isolated point 6. Ties
  // in ascending point order make 1 the first pick, then 3 and 5 (taking the
  // last tie, 4, first would give 0, 2, 4). Point 6 has no strong
  // connection and ends as a C point.
  Csr a = laplacian1D(6);
  a.n = 7;
  a.r.push_back(a.r.back() + 1);
  a.c.push_back(6);
  a.v.push_back(1.0);
  Strength s(a, 0.25);
  std::vector<unsigned int> cf(7, 0);
  pre_cpoint3(s.sr.data(), s.sc.data(), s.str.data(), s.stc.data(),
              s.lambda.data(), cf.data(), 8);
  EXPECT_EQ((std::vector<unsigned int>{0, 1, 0, 1, 0, 1, 1}), cf);
}

// The same rule with more tied points than an insertion sort handles
// (std::sort keeps up to 16 elements in order, more it partitions): the
// interior points of a chain of 18 to 64 points all count 2, and the first
// pick must be the lowest of them, point 1, which leaves the odd points as
// C points.
TEST(AmgSplitting, ManyEqualCountsStillTieToAscendingPoints) {
  for (int n = 18; n <= 64; ++n) {
    Strength s(laplacian1D(n), 0.25);
    std::vector<unsigned int> cf(n, 0);
    pre_cpoint3(s.sr.data(), s.sc.data(), s.str.data(), s.stc.data(),
                s.lambda.data(), cf.data(), n + 1);
    std::vector<unsigned int> odd(n, 0);
    for (int i = 1; i < n; i += 2) odd[i] = 1;
    EXPECT_EQ(odd, cf) << n << " points";
  }
}

TEST(AmgSplitting, PostPassPromotesFPointWithoutCommonCPoint) {
  // S_0 = {1, 2}, S_2 = {3}; 1 and 3 are C points, 0 and 2 F points.
  std::vector<int> sr = {0, 2, 2, 3, 3}, sc = {1, 2, 3};
  std::vector<unsigned int> cf = {0, 1, 0, 1};
  const std::string out =
      captureOf([&] { post_cpoint(sr.data(), sc.data(), cf.data(), 5); });
  EXPECT_EQ((std::vector<unsigned int>{0, 1, 1, 1}), cf);
  EXPECT_EQ("", out);
}

TEST(AmgSplitting, PostPassWarnsForFPointWithoutCPoint) {
  // F point 0 depends on the F points 1 and 2 only: warned, then 1 is
  // promoted and 2, which depends on 1, is kept.
  std::vector<int> sr = {0, 2, 2, 3}, sc = {1, 2, 1};
  std::vector<unsigned int> cf = {0, 0, 0};
  const std::string out =
      captureOf([&] { post_cpoint(sr.data(), sc.data(), cf.data(), 4); });
  EXPECT_EQ("ERROR: no cpoint for the f-point 0\n", out);
  EXPECT_EQ((std::vector<unsigned int>{0, 1, 0}), cf);
}

namespace {

// weight_matrix on a matrix with a given splitting; S from the strength
// functions unless given.
struct Interpolation {
  Levels h;
  std::vector<unsigned int> cf;
  int nc = 0;
  std::string out;

  Interpolation(const Csr& a, std::vector<unsigned int> cfIn, Strength s)
      : h(a), cf(std::move(cfIn)) {
    out = captureOf([&] {
      nc = weight_matrix(h.ar[0], h.ac[0], h.av[0], h.ad[0], s.sr.data(),
                         s.sc.data(), s.sv.data(), h.wr, h.wc, h.wv,
                         cf.data(), a.n + 1, 0);
    });
  }
  std::vector<int> wr() const { return h.interpolation(0).r; }
  std::vector<int> wc() const { return h.interpolation(0).c; }
  std::vector<double> wv() const { return h.interpolation(0).v; }
};

}  // namespace

TEST(AmgInterpolation, Laplacian1D) {
  const Csr a = laplacian1D(7);
  const Interpolation w(a, {0, 1, 0, 1, 0, 1, 0}, Strength(a, 0.25));
  EXPECT_EQ(3, w.nc);
  EXPECT_EQ((std::vector<int>{0, 1, 2, 4, 5, 7, 8, 9}), w.wr());
  EXPECT_EQ((std::vector<int>{0, 0, 0, 1, 1, 1, 2, 2, 2}), w.wc());
  EXPECT_EQ((std::vector<double>{0.5, 1.0, 0.5, 0.5, 1.0, 0.5, 0.5, 1.0, 0.5}),
            w.wv());
  EXPECT_EQ((std::vector<unsigned int>{0, 1, 0, 2, 0, 3, 0}), w.cf);
  EXPECT_EQ("", w.out);
}

TEST(AmgInterpolation, StrongFNeighbourIsDistributed) {
  // Diagonal 4, all couplings -1; C = {1}: w_01 = -(-1 + (-1)(-1)/(-1)) / 4.
  Csr a;
  a.n = 3;
  a.r = {0, 3, 6, 9};
  a.c = {0, 1, 2, 0, 1, 2, 0, 1, 2};
  a.v = {4, -1, -1, -1, 4, -1, -1, -1, 4};
  const Interpolation w(a, {0, 1, 0}, Strength(a, 0.25));
  EXPECT_EQ(1, w.nc);
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), w.wr());
  EXPECT_EQ((std::vector<int>{0, 0, 0}), w.wc());
  EXPECT_EQ((std::vector<double>{0.5, 1.0, 0.5}), w.wv());
}

TEST(AmgInterpolation, WeakPositiveCouplingIsLumpedIntoTheDiagonal) {
  // F row 0: diagonal 4, strong C neighbour -2, weak +0.5: -(-2) / (4 + 0.5).
  Csr a;
  a.n = 3;
  a.r = {0, 3, 5, 7};
  a.c = {0, 1, 2, 0, 1, 0, 2};
  a.v = {4, -2, 0.5, -2, 4, 0.5, 4};
  const Interpolation w(a, {0, 1, 1}, Strength(a, 0.25));
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), w.wr());
  EXPECT_EQ((std::vector<int>{0, 0, 1}), w.wc());
  EXPECT_EQ((std::vector<double>{4.0 / 9.0, 1.0, 1.0}), w.wv());
}

TEST(AmgInterpolation, WarningsForMissingCPointAndZeroAlpha) {
  // Point 0 is F with S_0 = {1, 2, 3}: 1, 2 are C, 3 is F and its row holds
  // +1 and -1 in the columns 1, 2, so alpha_3 = 0 (warned for each term).
  // Point 4 is F with an empty row of S: no C point, empty row of W.
  Csr a;
  a.n = 5;
  a.r = {0, 4, 5, 6, 9, 10};
  a.c = {0, 1, 2, 3, 1, 2, 1, 2, 3, 4};
  a.v = {4, -1, -1, -1, 1, 1, 1, -1, 4, 1};
  Strength s(laplacian1D(5), 0.25);
  s.sr = {0, 3, 3, 3, 3, 3};
  s.sc = {1, 2, 3};
  s.sv = {-1, -1, -1};
  const Interpolation w(a, {0, 1, 1, 0, 0}, s);
  EXPECT_EQ(
      "ERROR: alpha is zero\nERROR: alpha is zero\n"
      "ERROR: no cpoints in row 3\nERROR: no cpoints in row 4\n",
      w.out);
  EXPECT_EQ((std::vector<int>{0, 2, 3, 4, 4, 4}), w.wr());
  EXPECT_FALSE(std::isfinite(w.wv()[0]));
}

namespace {

// Level 0 = a, then W_0 and level 1 from the given splitting.
struct TwoLevels {
  Levels h;
  int m = 0;
  TwoLevels(const Csr& a, std::vector<unsigned int> cf, const double theta)
      : h(a) {
    Strength s(a, theta);
    testing::internal::CaptureStdout();
    m = weight_matrix(h.ar[0], h.ac[0], h.av[0], h.ad[0], s.sr.data(),
                      s.sc.data(), s.sv.data(), h.wr, h.wc, h.wv, cf.data(),
                      a.n + 1, 0);
    testing::internal::GetCapturedStdout();
    galerkin_prod2(h.ar, h.ac, h.av, h.ad, h.wr, h.wc, h.wv, a.n + 1, m, 0);
    h.matrixSizes[1] = m;
  }
};

}  // namespace

TEST(AmgGalerkin, Laplacian1DCoarseMatrixAndDiagonal) {
  const TwoLevels t(laplacian1D(7), {0, 1, 0, 1, 0, 1, 0}, 0.25);
  const Csr ac = t.h.matrix(1);
  EXPECT_EQ((std::vector<int>{0, 2, 5, 7}), ac.r);
  EXPECT_EQ((std::vector<int>{0, 1, 0, 1, 2, 1, 2}), ac.c);
  EXPECT_EQ((std::vector<double>{1.0, -0.5, -0.5, 1.0, -0.5, -0.5, 1.0}), ac.v);
  EXPECT_EQ((std::vector<double>{1.0, 1.0, 1.0}),
            std::vector<double>(t.h.ad[1], t.h.ad[1] + 3));
}

TEST(AmgGalerkin, IntermediateProductKeepsCancelledPositions) {
  // T = A W seen through the Galerkin product of the 14 x 14 matrix
  // [[0, A], [0, 0]] with the interpolation diag(I, W): the result is
  // [[0, A W], [0, 0]], rows 0..6 holding T in the columns 7..9.
  const Csr a = laplacian1D(7);
  const Csr w = TwoLevels(a, {0, 1, 0, 1, 0, 1, 0}, 0.25).h.interpolation(0);
  Csr big;
  big.n = 14;
  big.r.assign(15, a.r[7]);
  for (int i = 0; i <= 7; ++i) big.r[i] = a.r[i];
  for (int c : a.c) big.c.push_back(c + 7);
  big.v = a.v;
  Levels h(big);
  h.wr[0] = new int[15];
  h.wc[0] = new int[7 + w.r[7]];
  h.wv[0] = new double[7 + w.r[7]];
  for (int i = 0; i < 7; ++i) {
    h.wr[0][i] = i;
    h.wc[0][i] = i;
    h.wv[0][i] = 1.0;
  }
  for (int i = 0; i <= 7; ++i) h.wr[0][7 + i] = 7 + w.r[i];
  for (int k = 0; k < w.r[7]; ++k) {
    h.wc[0][7 + k] = 7 + w.c[k];
    h.wv[0][7 + k] = w.v[k];
  }
  galerkin_prod2(h.ar, h.ac, h.av, h.ad, h.wr, h.wc, h.wv, 15, 10, 0);
  h.matrixSizes[1] = 10;
  const Csr t = h.matrix(1);
  EXPECT_EQ((std::vector<int>{0, 1, 3, 5, 8, 10, 12, 13, 13, 13, 13}), t.r);
  EXPECT_EQ((std::vector<int>{7, 7, 8, 7, 8, 7, 8, 9, 8, 9, 8, 9, 9}), t.c);
  EXPECT_EQ((std::vector<double>{0.0, 1.0, -0.5, 0.0, 0.0, -0.5, 1.0, -0.5,
                                 0.0, 0.0, -0.5, 1.0, 0.0}),
            t.v);
}

namespace {

// Random symmetric matrix with a diagonal in every row and a random W of n
// rows and m columns (C point rows of the identity kind are not needed).
struct RandomProduct {
  Csr a, w;
  RandomProduct(const int n, const int m, const unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    std::vector<std::vector<double>> dense(n, std::vector<double>(n, 0.0));
    std::vector<std::vector<bool>> on(n, std::vector<bool>(n, false));
    for (int i = 0; i < n; ++i) {
      on[i][i] = true;
      dense[i][i] = 4.0 + val(gen);
      for (int j = 0; j < i; ++j)
        if (gen() % 3 == 0) {
          on[i][j] = on[j][i] = true;
          dense[i][j] = dense[j][i] = val(gen);
        }
    }
    a.n = w.n = n;
    a.r.push_back(0);
    w.r.push_back(0);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j)
        if (on[i][j]) {
          a.c.push_back(j);
          a.v.push_back(dense[i][j]);
        }
      a.r.push_back(int(a.c.size()));
      for (int k = 0; k < m; ++k)
        if (gen() % 2 == 0 || (i == 0 && k == 0)) {
          w.c.push_back(k);
          w.v.push_back(val(gen));
        }
      w.r.push_back(int(w.c.size()));
    }
  }
  // Dense W^T A W, summed in any order.
  std::vector<std::vector<double>> reference(const int m) const {
    std::vector<std::vector<double>> aw(a.n, std::vector<double>(m, 0.0));
    for (int i = 0; i < a.n; ++i)
      for (int j = a.r[i]; j < a.r[i + 1]; ++j)
        for (int l = w.r[a.c[j]]; l < w.r[a.c[j] + 1]; ++l)
          aw[i][w.c[l]] += a.v[j] * w.v[l];
    std::vector<std::vector<double>> out(m, std::vector<double>(m, 0.0));
    for (int p = 0; p < a.n; ++p)
      for (int l = w.r[p]; l < w.r[p + 1]; ++l)
        for (int k = 0; k < m; ++k) out[w.c[l]][k] += w.v[l] * aw[p][k];
    return out;
  }
};

void loadW(Levels& h, const Csr& w) {
  h.wr[0] = new int[w.n + 1];
  std::copy(w.r.begin(), w.r.end(), h.wr[0]);
  h.wc[0] = new int[w.c.size() + 1];
  std::copy(w.c.begin(), w.c.end(), h.wc[0]);
  h.wv[0] = new double[w.v.size() + 1];
  std::copy(w.v.begin(), w.v.end(), h.wv[0]);
}

}  // namespace

TEST(AmgGalerkin, ThreeVersionsAgreeWithDenseProduct) {
  const struct {
    int n, m;
    unsigned seed;
  } cases[] = {{12, 5, 1u}, {30, 9, 2u}, {9, 1, 3u},
               {80, 60, 4u}};  // rows of more than 32 columns, appended out of order
  for (const auto& t : cases) {
    const RandomProduct p(t.n, t.m, t.seed);
    const auto ref = p.reference(t.m);
    Levels h2(p.a), h1(p.a), h3(p.a);
    loadW(h2, p.w);
    loadW(h1, p.w);
    loadW(h3, p.w);
    galerkin_prod2(h2.ar, h2.ac, h2.av, h2.ad, h2.wr, h2.wc, h2.wv, t.n + 1,
                   t.m, 0);
    galerkin_prod(h1.ar, h1.ac, h1.av, h1.wr, h1.wc, h1.wv, t.n + 1, t.m, 0);
    galerkin_prod3(h3.ar, h3.ac, h3.av, h3.wr, h3.wc, h3.wv, t.n + 1, t.m, 0);
    h1.matrixSizes[1] = h2.matrixSizes[1] = h3.matrixSizes[1] = t.m;
    const Csr c2 = h2.matrix(1), c1 = h1.matrix(1), c3 = h3.matrix(1);
    SCOPED_TRACE("n " + std::to_string(t.n) + " m " + std::to_string(t.m));
    // Same terms in the same order: bit for bit.
    EXPECT_EQ(c2.r, c1.r);
    EXPECT_EQ(c2.c, c1.c);
    EXPECT_EQ(c2.v, c1.v);
    // Other association: same pattern, values to rounding.
    EXPECT_EQ(c2.r, c3.r);
    EXPECT_EQ(c2.c, c3.c);
    for (int i = 0; i < t.m; ++i) {
      for (int j = c2.r[i]; j < c2.r[i + 1]; ++j) {
        if (j > c2.r[i]) {
          EXPECT_LT(c2.c[j - 1], c2.c[j]);
        }
        EXPECT_NEAR(ref[i][c2.c[j]], c2.v[j], 1e-12);
        EXPECT_NEAR(ref[i][c3.c[j]], c3.v[j], 1e-12);
        if (c2.c[j] == i) {
          EXPECT_EQ(c2.v[j], h2.ad[1][i]);
        }
      }
    }
  }
}

TEST(AmgGalerkin, SortMovesValuesAlongInTheGivenRange) {
  const struct {
    std::vector<int> cols;
    int start, end;
    std::vector<int> sorted;
  } cases[] = {
      {{9, 4, 7, 1, 3}, 1, 4, {9, 1, 4, 7, 3}},
      {{5, 3, 8, 0}, 0, 4, {0, 3, 5, 8}},
      {{2, 1}, 1, 1, {2, 1}},
  };
  for (const auto& t : cases) {
    std::vector<int> cols = t.cols;
    std::vector<double> vals(cols.begin(), cols.end());
    sort(cols.data(), vals.data(), t.start, t.end);
    EXPECT_EQ(t.sorted, cols);
    EXPECT_EQ(std::vector<double>(t.sorted.begin(), t.sorted.end()), vals);
  }
}

TEST(AmgInit, CopiesLevelZeroAndFindsDiagonalAnywhereInRow) {
  Csr a;
  a.n = 3;
  a.r = {0, 2, 4, 6};
  a.c = {1, 0, 1, 2, 0, 2};
  a.v = {-1.0, 3.0, 5.0, -2.0, -4.0, 7.0};
  Levels h(a);
  EXPECT_EQ(3, h.matrixSizes[0]);
  const Csr copy = h.matrix(0);
  EXPECT_EQ(a.r, copy.r);
  EXPECT_EQ(a.c, copy.c);
  EXPECT_EQ(a.v, copy.v);
  EXPECT_EQ((std::vector<double>{3.0, 5.0, 7.0}),
            std::vector<double>(h.ad[0], h.ad[0] + 3));
}

TEST(AmgSetup, CoarsensOnlyAboveTwentyRows) {
  const struct {
    int n, levels;
  } cases[] = {{7, 0}, {20, 0}, {21, 1}, {30, 1}, {50, 2}};
  for (const auto& t : cases) {
    Levels h(laplacian1D(t.n));
    const int level = h.setup(0.25);
    EXPECT_EQ(t.levels, level) << t.n << " rows";
    for (int l = 0; l < level; ++l) EXPECT_GT(h.matrixSizes[l], AMG_MIN_COARSEN);
    if (level > 0) {
      EXPECT_LE(h.matrixSizes[level], AMG_MIN_COARSEN);
    }
  }
}

TEST(AmgSetup, NoStrongConnectionGivesElevenLevelsOfIdentityW) {
  const struct {
    const char* name;
    Csr a;
    double theta;
  } cases[] = {
      {"diagonal", diagonalMatrix(std::vector<double>(25, 2.0)), 0.25},
      {"theta 1", laplacian1D(25), 1.0},
  };
  for (const auto& t : cases) {
    Levels h(t.a);
    EXPECT_EQ(10, h.setup(t.theta)) << t.name;
    for (int l = 0; l < AMG_MAX_STEPS; ++l) {
      EXPECT_EQ(25, h.matrixSizes[l + 1]) << t.name;
      const Csr w = h.interpolation(l);
      const Csr id = diagonalMatrix(std::vector<double>(25, 1.0));
      EXPECT_EQ(id.r, w.r) << t.name;
      EXPECT_EQ(id.c, w.c) << t.name;
      EXPECT_EQ(id.v, w.v) << t.name;
      EXPECT_EQ(t.a.v, h.matrix(l + 1).v) << t.name;
    }
  }
}

TEST(AmgCycle, SingleLevelIsOneHundredSweeps) {
  const Csr a = laplacian1D(20);
  Levels h(a);
  ASSERT_EQ(0, h.setup(0.25));
  std::vector<double> b(20), x(20), ref(20);
  for (int i = 0; i < 20; ++i) b[i] = 1.0 + 0.1 * i;
  for (int i = 0; i < 20; ++i) x[i] = ref[i] = 0.01 * i;
  amg_solve(h.ar, h.ac, h.av, h.ad, h.wr, h.wc, h.wv, x.data(), b.data(),
            h.matrixSizes, 2, 1, 0, 0);
  for (int s = 0; s < 100; ++s) referenceSweep(a, ref, b);
  EXPECT_EQ(ref, x);
}

TEST(AmgCycle, TwoLevelCycleInItsStatedOrder) {
  // Pre-smoothing, residual, restriction by W^T, 100 coarse sweeps from
  // zero, prolongation by W, post-smoothing: compared bit for bit.
  const Csr a = laplacian1D(30);
  Levels h(a);
  ASSERT_EQ(1, h.setup(0.25));
  const Csr ac = h.matrix(1);
  const Csr w = h.interpolation(0);
  const struct {
    int n1, n2;
  } cases[] = {{2, 1}, {0, 0}, {1, 3}};
  for (const auto& t : cases) {
    std::vector<double> b(30), x(30);
    for (int i = 0; i < 30; ++i) {
      b[i] = std::sin(0.3 * i);
      x[i] = 0.05 * i;
    }
    std::vector<double> ref = x;
    for (int s = 0; s < t.n1; ++s) referenceSweep(a, ref, b);
    std::vector<double> res(30), wres(ac.n, 0.0), e(ac.n, 0.0);
    for (int i = 0; i < 30; ++i) {
      double ax = 0.0;
      for (int k = a.r[i]; k < a.r[i + 1]; ++k) ax += a.v[k] * ref[a.c[k]];
      res[i] = b[i] - ax;
    }
    for (int i = 0; i < 30; ++i)
      for (int k = w.r[i]; k < w.r[i + 1]; ++k) wres[w.c[k]] += w.v[k] * res[i];
    for (int s = 0; s < 100; ++s) referenceSweep(ac, e, wres);
    for (int i = 0; i < 30; ++i)
      for (int k = w.r[i]; k < w.r[i + 1]; ++k) ref[i] += w.v[k] * e[w.c[k]];
    for (int s = 0; s < t.n2; ++s) referenceSweep(a, ref, b);

    amg_solve(h.ar, h.ac, h.av, h.ad, h.wr, h.wc, h.wv, x.data(), b.data(),
              h.matrixSizes, t.n1, t.n2, 1, 0);
    EXPECT_EQ(ref, x) << "n1 " << t.n1 << " n2 " << t.n2;
  }
}

TEST(AmgCycle, ZeroRightHandSideKeepsZeroIterate) {
  TwoLevels t(laplacian1D(7), {0, 1, 0, 1, 0, 1, 0}, 0.25);
  std::vector<double> x(7, 0.0), b(7, 0.0);
  Levels& h = t.h;
  amg_solve(h.ar, h.ac, h.av, h.ad, h.wr, h.wc, h.wv, x.data(), b.data(),
            h.matrixSizes, 2, 1, 1, 0);
  EXPECT_EQ(std::vector<double>(7, 0.0), x);
}

namespace {

std::vector<std::string> lines(const std::string& out) {
  std::vector<std::string> l;
  std::string::size_type start = 0, end;
  while ((end = out.find('\n', start)) != std::string::npos) {
    l.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  return l;
}

}  // namespace

TEST(AmgDriver, ToleranceOneOrMoreRunsNoCycle) {
  const Csr a = laplacian1D(30);
  const std::vector<double> b(30, 1.0);
  for (const double tol : {1.0, 1e3}) {
    std::vector<double> x(30, 0.25);
    const std::string out = captureOf([&] {
      amg(a.r.data(), a.c.data(), a.v.data(), x.data(), b.data(), 30, 0.25,
          tol);
    });
    EXPECT_EQ("", out) << tol;
    EXPECT_EQ(std::vector<double>(30, 0.25), x) << tol;
  }
}

TEST(AmgDriver, PrintsTheResidualOfEachCycleOfItsOwnHierarchy) {
  // tol 0 runs all 50 cycles; each line is the fine residual after the
  // cycle, continuing from the caller's iterate; the caller's arrays stay.
  const int n = 60;
  const Csr a = laplacian1D(n);
  const Csr keep = a;
  std::vector<double> b(n), x(n), ref(n);
  for (int i = 0; i < n; ++i) {
    b[i] = 1.0 + std::cos(0.7 * i);
    x[i] = ref[i] = 0.5;
  }
  const std::vector<double> bKeep = b;
  const std::string out = captureOf([&] {
    amg(a.r.data(), a.c.data(), a.v.data(), x.data(), b.data(), n, 0.25, 0.0);
  });
  const std::vector<std::string> got = lines(out);
  ASSERT_EQ(50u, got.size());

  Levels h(a);
  const int level = h.setup(0.25);
  for (int k = 0; k < 50; ++k) {
    amg_solve(h.ar, h.ac, h.av, h.ad, h.wr, h.wc, h.wv, ref.data(), b.data(),
              h.matrixSizes, 2, 1, level, 0);
    std::ostringstream line;
    line << "error: " << error(a.r.data(), a.c.data(), a.v.data(), ref.data(),
                               b.data(), n);
    EXPECT_EQ(line.str(), got[k]) << "cycle " << k + 1;
  }
  EXPECT_EQ(ref, x);
  EXPECT_EQ(keep.r, a.r);
  EXPECT_EQ(keep.c, a.c);
  EXPECT_EQ(keep.v, a.v);
  EXPECT_EQ(bKeep, b);
}

TEST(AmgDriver, StopsAtFirstCycleAtOrBelowTolerance) {
  // Diagonal 4 and load 3 over 11 levels: the first sweep solves exactly,
  // the norm is 0 and tol 0 stops after that one line.
  const Csr a = diagonalMatrix(std::vector<double>(25, 4.0));
  std::vector<double> x(25, 0.0), b(25, 3.0);
  const std::string out = captureOf([&] {
    amg(a.r.data(), a.c.data(), a.v.data(), x.data(), b.data(), 25, 0.25, 0.0);
  });
  EXPECT_EQ("error: 0\n", out);
  EXPECT_EQ(std::vector<double>(25, 0.75), x);
}

TEST(AmgDriver, NotANumberEndsTheLoopAfterItsLine) {
  // A zero diagonal makes the sweep divide by zero.
  Csr a = laplacian1D(10);
  a.v[0] = 0.0;
  std::vector<double> x(10, 0.0), b(10, 1.0);
  const std::string out = captureOf([&] {
    amg(a.r.data(), a.c.data(), a.v.data(), x.data(), b.data(), 10, 0.25, 0.0);
  });
  const std::vector<std::string> got = lines(out);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ("error: ", got[0].substr(0, 7));
  EXPECT_TRUE(std::isnan(std::stod(got[0].substr(7)))) << got[0];
}
