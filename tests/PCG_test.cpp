#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "Locality.h"
#include "PCG.h"
#include "SLAF.h"
#include "test_util.h"

using namespace linalg;

namespace {

struct Csr {
  std::vector<int> r{0};
  std::vector<int> c;
  std::vector<double> v;
  int n() const { return static_cast<int>(r.size()) - 1; }
};

// Tridiagonal matrix of order n with d on the diagonal and o beside it,
// columns ascending.
Csr tridiagonal(const int n, const double d, const double o) {
  Csr a;
  for (int i = 0; i < n; ++i) {
    if (i > 0) a.c.push_back(i - 1), a.v.push_back(o);
    a.c.push_back(i), a.v.push_back(d);
    if (i + 1 < n) a.c.push_back(i + 1), a.v.push_back(o);
    a.r.push_back(static_cast<int>(a.c.size()));
  }
  return a;
}

// Deterministic numbers in [0, 1).
struct Lcg {
  std::uint64_t s = 12345;
  double next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(s >> 11) * 0x1.0p-53;
  }
};

// Five-point operator on an m x m grid with a random conductivity on each
// edge plus a small random diagonal term: SPD, irregular values, and a
// condition number high enough to need many passes. Each row lists its
// columns in the order west, east, self, south, north.
Csr irregularGrid(const int m, Lcg& rnd) {
  const int n = m * m;
  std::vector<double> east(n), north(n);
  for (int k = 0; k < n; ++k) east[k] = 1.0 + rnd.next(), north[k] = 1.0 + rnd.next();
  Csr a;
  for (int k = 0; k < n; ++k) {
    const int i = k % m, j = k / m;
    double diag = 0.01 * rnd.next();
    const auto add = [&](const int col, const double k) {
      a.c.push_back(col), a.v.push_back(-k);
      diag += k;
    };
    if (i > 0) add(k - 1, east[k - 1]);
    if (i + 1 < m) add(k + 1, east[k]);
    const int self = static_cast<int>(a.c.size());
    a.c.push_back(k), a.v.push_back(0.0);
    if (j > 0) add(k - m, north[k - m]);
    if (j + 1 < m) add(k + m, north[k]);
    a.v[self] = diag;
    a.r.push_back(static_cast<int>(a.c.size()));
  }
  return a;
}

using test_util::CaptureCout;

// The two solvers written out step by step, one kernel call or one loop per
// step, with no fused loops and no carried sums. The library's versions must
// match them bit for bit in x, in the result and in every printed line.
int referencePcg(const Csr& a, double* x, const double* b, const double tol,
                 const int max_iter) {
  const int n = a.n();
  const int *r = a.r.data(), *c = a.c.data();
  const double* v = a.v.data();
  std::vector<double> res(n), z(n), p(n);
  matrixVectorProduct(r, c, v, x, res.data(), n);
  double err = error(r, c, v, x, b, n);
  for (int i = 0; i < n; ++i) res[i] = b[i] - res[i];
  if (tol > err) return 1;
  z = res;
  p = z;
  int iter = 0, inner_iter = 0;
  while (iter < max_iter && err > tol) {
    const double alpha1 = dotProduct(z.data(), res.data(), n);
    if (alpha1 == 0.0) break;
    matrixVectorProduct(r, c, v, p.data(), z.data(), n);
    const double alpha2 = dotProduct(z.data(), p.data(), n);
    const double alpha = alpha1 / alpha2;
    for (int i = 0; i < n; ++i) {
      x[i] = x[i] + alpha * p[i];
      res[i] = res[i] - alpha * z[i];
    }
    z = res;
    const double beta = -(dotProduct(z.data(), res.data(), n)) / alpha1;
    for (int i = 0; i < n; ++i) p[i] = z[i] - beta * p[i];
    if (inner_iter == 100) {
      err = error(r, c, v, x, b, n);
      std::cout << "error: " << err << std::endl;
      inner_iter = 1;
    } else {
      inner_iter = inner_iter + 1;
    }
    iter = iter + 1;
  }
  return iter;
}

int referencePcg2(const Csr& a, double* x, const double* b, const double tol,
                  const int max_iter) {
  const int n = a.n();
  const int *r = a.r.data(), *c = a.c.data();
  const double* v = a.v.data();
  std::vector<double> res(n), w(n), p(n);
  matrixVectorProduct(r, c, v, x, res.data(), n);
  double err = error(r, c, v, x, b, n);
  for (int i = 0; i < n; ++i) res[i] = b[i] - res[i];
  if (tol > err) return 1;
  int iter = 0, inner_iter = 0;
  double gammai = 1.0;
  while (iter < max_iter && err > tol) {
    w = res;
    const double gammai1 = dotProduct(res.data(), w.data(), n);
    if (gammai1 == 0.0) break;
    if (iter == 0) {
      p = w;
    } else {
      const double rg = gammai1 / gammai;
      for (int i = 0; i < n; ++i) p[i] = w[i] + rg * p[i];
    }
    matrixVectorProduct(r, c, v, p.data(), w.data(), n);
    const double beta = dotProduct(p.data(), w.data(), n);
    const double alpha = gammai1 / beta;
    for (int i = 0; i < n; ++i) {
      x[i] = x[i] + alpha * p[i];
      res[i] = res[i] - alpha * w[i];
    }
    if (inner_iter == 1) {
      err = error(r, c, v, x, b, n);
      std::cout << "error: " << err << std::endl;
      inner_iter = 0;
    }
    inner_iter = inner_iter + 1;
    iter = iter + 1;
    gammai = gammai1;
  }
  return iter;
}

using Solver = int (*)(const int*, const int*, const double*, double*,
                       const double*, int, double, int);
using Reference = int (*)(const Csr&, double*, const double*, double, int);

struct SolverKind {
  const char* name;
  Solver solve;
  Reference reference;
};

const SolverKind kSolvers[] = {{"pcg", pcg, referencePcg},
                               {"pcg2", pcg2, referencePcg2}};

struct Outcome {
  int result;
  std::vector<double> x;
  std::string out;
  std::vector<std::string> lines;
  int flushes;
};

Outcome runSolver(const SolverKind& s, const Csr& a, std::vector<double> x,
              const std::vector<double>& b, const double tol, const int max_iter) {
  CaptureCout cap;
  const int result = s.solve(a.r.data(), a.c.data(), a.v.data(), x.data(),
                             b.data(), a.n(), tol, max_iter);
  return {result, x, cap.text(), cap.lines(), cap.flushes()};
}

Outcome runReference(const SolverKind& s, const Csr& a, std::vector<double> x,
                 const std::vector<double>& b, const double tol,
                 const int max_iter) {
  CaptureCout cap;
  const int result = s.reference(a, x.data(), b.data(), tol, max_iter);
  return {result, x, cap.text(), cap.lines(), cap.flushes()};
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() ||
          std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// a with its equations renumbered: equation i becomes perm[i]. Each row
// keeps its entries in their order, so the row products keep their terms.
Csr renumbered(const Csr& a, const std::vector<int>& perm) {
  const int n = a.n();
  std::vector<int> from(n);
  for (int i = 0; i < n; ++i) from[perm[i]] = i;
  Csr out;
  for (int k = 0; k < n; ++k) {
    for (int j = a.r[from[k]]; j < a.r[from[k] + 1]; ++j)
      out.c.push_back(perm[a.c[j]]), out.v.push_back(a.v[j]);
    out.r.push_back(static_cast<int>(out.c.size()));
  }
  return out;
}

std::vector<int> shuffled(const int n, Lcg& rnd) {
  std::vector<int> perm(n);
  for (int i = 0; i < n; ++i) perm[i] = i;
  for (int i = n - 1; i > 0; --i)
    std::swap(perm[i], perm[static_cast<int>(rnd.next() * (i + 1))]);
  return perm;
}

// pcgOrdered on a stored in the order old (RCM when old is empty).
Outcome runOrdered(const Csr& a, std::vector<int> old, std::vector<double> x,
                   const std::vector<double>& b, const double tol,
                   const int max_iter) {
  const int n = a.n();
  std::vector<int> pos(n);
  if (old.empty()) {
    old.resize(n);
    reverseCuthillMcKee(a.r.data(), a.c.data(), n, old.data(), pos.data());
  } else {
    for (int k = 0; k < n; ++k) pos[old[k]] = k;
  }
  std::vector<int> pr(n + 1), pc(a.c.size());
  std::vector<double> pv(a.v.size());
  permuteCsr(a.r.data(), a.c.data(), a.v.data(), n, old.data(), pos.data(),
             pr.data(), pc.data(), pv.data());
  CaptureCout cap;
  const int result = pcgOrdered(pr.data(), pc.data(), pv.data(), old.data(),
                                pos.data(), x.data(), b.data(), n, tol, max_iter);
  return {result, x, cap.text(), cap.lines(), cap.flushes()};
}

double printedValue(const std::string& line) {
  EXPECT_EQ(0u, line.rfind("error: ", 0)) << line;
  return std::stod(line.substr(7));
}

}  // namespace

// Order 50, 2.5 on the diagonal and -1 beside it, b[i] = 0.1 (i + 1), x = 0.
TEST(PCG, WorkedExample) {
  const Csr a = tridiagonal(50, 2.5, -1.0);
  std::vector<double> b(50);
  for (int i = 0; i < 50; ++i) b[i] = 0.1 * (i + 1);
  const std::vector<double> x0(50, 0.0);
  const struct {
    const SolverKind& solver;
    int passes;
    size_t lines;
  } cases[] = {{kSolvers[0], 101, 1}, {kSolvers[1], 27, 26}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.solver.name);
    const Outcome run = runSolver(k.solver, a, x0, b, 1e-7, 10000);
    EXPECT_EQ(k.passes, run.result);
    ASSERT_EQ(k.lines, run.lines.size()) << run.out;
    EXPECT_EQ(static_cast<int>(k.lines), run.flushes);
    // Every line but the last reports a norm above tol, the last one below.
    for (size_t l = 0; l + 1 < run.lines.size(); ++l)
      EXPECT_GT(printedValue(run.lines[l]), 1e-7) << run.lines[l];
    EXPECT_LE(printedValue(run.lines.back()), 1e-7);
    EXPECT_LE(error(a.r.data(), a.c.data(), a.v.data(), run.x.data(), b.data(), 50),
              1e-7);

    const Outcome ref = runReference(k.solver, a, x0, b, 1e-7, 10000);
    EXPECT_EQ(ref.out, run.out);
    EXPECT_TRUE(sameBits(ref.x, run.x));
  }
}

// 2 on the diagonal, -1 beside it, order 10, b = 1, x = 0: the recursive
// residual is exactly zero after 5 passes; the 6th pass would divide 0 by 0.
// A negative tol keeps the true residual from ending the loop first.
TEST(PCG, ExactZeroResidualEndsTheLoop) {
  const Csr a = tridiagonal(10, 2.0, -1.0);
  const std::vector<double> b(10, 1.0), x0(10, 0.0);
  const struct {
    const SolverKind& solver;
    double tol;
    size_t lines;
  } cases[] = {{kSolvers[0], 1e-7, 0},  {kSolvers[0], -1.0, 0},
               {kSolvers[1], 1e-7, 4},  {kSolvers[1], -1.0, 4}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.solver.name) + " tol " + std::to_string(k.tol));
    const Outcome run = runSolver(k.solver, a, x0, b, k.tol, 10000);
    EXPECT_EQ(5, run.result);
    EXPECT_EQ(k.lines, run.lines.size()) << run.out;
    for (int i = 0; i < 10; ++i)  // exact solution (i + 1)(10 - i) / 2
      EXPECT_NEAR((i + 1) * (10 - i) / 2.0, run.x[i], 1e-12) << "i " << i;
  }
}

// tol = 0 is never reached on this system, so both solvers make exactly
// max_iter passes. pcg checks at passes 100, 200, ..., pcg2 at every pass but
// the first; x is the same bit for bit in both and in the step-by-step
// reference, and so is every printed line.
TEST(PCG, PassLimitGivesIdenticalIterates) {
  Lcg rnd;
  const Csr a = irregularGrid(20, rnd);
  const int n = a.n();
  std::vector<double> b(n), x0(n);
  for (int i = 0; i < n; ++i) b[i] = 2.0 * rnd.next() - 1.0, x0[i] = rnd.next();
  for (const int max_iter : {1, 2, 100, 101, 250}) {
    SCOPED_TRACE("max_iter " + std::to_string(max_iter));
    const Outcome one = runSolver(kSolvers[0], a, x0, b, 0.0, max_iter);
    const Outcome two = runSolver(kSolvers[1], a, x0, b, 0.0, max_iter);
    EXPECT_EQ(max_iter, one.result);
    EXPECT_EQ(max_iter, two.result);
    EXPECT_EQ(static_cast<size_t>((max_iter - 1) / 100), one.lines.size());
    EXPECT_EQ(static_cast<size_t>(max_iter - 1), two.lines.size());
    EXPECT_EQ(static_cast<int>(two.lines.size()), two.flushes);
    EXPECT_FALSE(sameBits(x0, one.x));
    EXPECT_TRUE(sameBits(one.x, two.x));
    const Outcome* runs[] = {&one, &two};
    for (int k = 0; k < 2; ++k) {
      const Outcome ref = runReference(kSolvers[k], a, x0, b, 0.0, max_iter);
      EXPECT_EQ(ref.result, runs[k]->result) << kSolvers[k].name;
      EXPECT_EQ(ref.out, runs[k]->out) << kSolvers[k].name;
      EXPECT_TRUE(sameBits(ref.x, runs[k]->x)) << kSolvers[k].name;
    }
  }
  // The printed lines of pcg2 after 250 passes are the pcg lines at passes
  // 100 and 200.
  const Outcome one = runSolver(kSolvers[0], a, x0, b, 0.0, 250);
  const Outcome two = runSolver(kSolvers[1], a, x0, b, 0.0, 250);
  ASSERT_EQ(2u, one.lines.size());
  EXPECT_EQ(two.lines[99], one.lines[0]);
  EXPECT_EQ(two.lines[199], one.lines[1]);
}

// Runs that make no pass: the initial guess accepted (result 1), no pass
// allowed, err exactly equal to tol, and a not-a-number residual (result 0).
// x stays as it was and nothing is printed.
TEST(PCG, RunsWithoutAPass) {
  const Csr id = tridiagonal(2, 1.0, 0.0);
  const Csr empty;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    const Csr& a;
    std::vector<double> x, b;
    double tol;
    int max_iter;
    int result;
  } cases[] = {
      {"x solves the system", id, {3.0, 4.0}, {3.0, 4.0}, 1e-7, 100, 1},
      {"residual below tol", id, {0.0, 0.0}, {3.0, 4.0}, 5.5, 100, 1},
      {"order 0", empty, {}, {}, 1e-7, 100, 1},
      {"max_iter 0", id, {0.0, 0.0}, {3.0, 4.0}, 1e-7, 0, 0},
      {"max_iter negative", id, {0.0, 0.0}, {3.0, 4.0}, 1e-7, -3, 0},
      {"err equals tol", id, {0.0, 0.0}, {3.0, 4.0}, 5.0, 100, 0},
      {"NaN in b", id, {0.0, 0.0}, {nan, 4.0}, 1e-7, 100, 0},
  };
  for (const auto& k : cases) {
    for (const SolverKind& s : kSolvers) {
      SCOPED_TRACE(std::string(s.name) + ": " + k.what);
      const Outcome run = runSolver(s, k.a, k.x, k.b, k.tol, k.max_iter);
      EXPECT_EQ(k.result, run.result);
      EXPECT_TRUE(sameBits(k.x, run.x));
      EXPECT_EQ("", run.out);
    }
  }
}

// pcgOrdered against pcg: the same result, the same printed text and
// flushes, the same x bit for bit, on irregular matrices in a scattered
// numbering (stored in RCM order and in a random one) under pass limits,
// on converging runs, the exact-zero exit, the early return, runs without a
// pass and order 0.
TEST(PCG, OrderedLayoutGivesPcgBitForBit) {
  Lcg rnd;
  const Csr grid = irregularGrid(20, rnd);
  const Csr scattered = renumbered(grid, shuffled(grid.n(), rnd));
  const Csr small = renumbered(irregularGrid(6, rnd), shuffled(36, rnd));
  const Csr worked = tridiagonal(50, 2.5, -1.0);
  const Csr zeroing = tridiagonal(10, 2.0, -1.0);
  const Csr id = tridiagonal(2, 1.0, 0.0);
  const Csr empty;
  const int n = grid.n();
  std::vector<double> gridB(n), gridX(n), workedB(50);
  for (int i = 0; i < n; ++i) gridB[i] = 2.0 * rnd.next() - 1.0, gridX[i] = rnd.next();
  for (int i = 0; i < 50; ++i) workedB[i] = 0.1 * (i + 1);
  const std::vector<double> smallB(gridB.begin(), gridB.begin() + 36);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    const Csr& a;
    std::vector<double> x, b;
    double tol;
    int max_iter;
    int result;
  } cases[] = {
      {"pass limit 1", scattered, gridX, gridB, 0.0, 1, 1},
      {"pass limit 100", scattered, gridX, gridB, 0.0, 100, 100},
      {"pass limit 101", scattered, gridX, gridB, 0.0, 101, 101},
      {"pass limit 250", scattered, gridX, gridB, 0.0, 250, 250},
      {"natural numbering", grid, gridX, gridB, 0.0, 250, 250},
      {"converges", small, std::vector<double>(36, 0.0), smallB, 1e-7, 10000, -1},
      {"worked example", worked, std::vector<double>(50, 0.0), workedB, 1e-7, 10000, 101},
      {"exact zero residual", zeroing, std::vector<double>(10, 0.0),
       std::vector<double>(10, 1.0), -1.0, 10000, 5},
      {"x solves the system", id, {3.0, 4.0}, {3.0, 4.0}, 1e-7, 100, 1},
      {"max_iter 0", id, {0.0, 0.0}, {3.0, 4.0}, 1e-7, 0, 0},
      {"NaN in b", id, {0.0, 0.0}, {nan, 4.0}, 1e-7, 100, 0},
      {"order 0", empty, {}, {}, 1e-7, 100, 1},
      {"order 0, tol 0", empty, {}, {}, 0.0, 100, 0},
  };
  for (const auto& k : cases) {
    const Outcome want = runSolver(kSolvers[0], k.a, k.x, k.b, k.tol, k.max_iter);
    if (k.result >= 0) {
      EXPECT_EQ(k.result, want.result) << k.what;
    } else {
      EXPECT_LT(want.result, k.max_iter) << k.what;
    }
    for (const bool rcm : {true, false}) {
      SCOPED_TRACE(std::string(k.what) + (rcm ? ", RCM order" : ", random order"));
      const std::vector<int> old = rcm ? std::vector<int>() : shuffled(k.a.n(), rnd);
      const Outcome got = runOrdered(k.a, old, k.x, k.b, k.tol, k.max_iter);
      EXPECT_EQ(want.result, got.result);
      EXPECT_EQ(want.out, got.out);
      EXPECT_EQ(want.flushes, got.flushes);
      EXPECT_TRUE(sameBits(want.x, got.x));
    }
  }
}
