// Algebraic multigrid as a CG preconditioner on heat conduction matrices:
// convergence within a bounded iteration count for every element kind,
// symmetry of the V-cycle, and the same bits for any thread count.

#include "linalg/Amg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "PoissonProblems.h"
#include "ThreadCounts.h"
#include "linalg/Krylov.h"
#include "linalg/VectorOps.h"

namespace thermal {
namespace {

using test::ElementKind;

struct Problem {
  const char* name;
  ElementKind kind;
  int n;
  double mass;
};

const Problem kProblems[] = {
    {"P1 triangles", ElementKind::Triangle3, 161, 0.0},
    {"P1 triangles with a mass term", ElementKind::Triangle3, 161, 1e4},
    {"Q1 quadrangles", ElementKind::Quadrangle4, 121, 0.0},
    {"P2 triangles", ElementKind::Triangle6, 121, 0.0},
    {"P1 tetrahedra", ElementKind::Tetrahedron4, 29, 0.0},
    {"P1 tetrahedra with a mass term", ElementKind::Tetrahedron4, 29, 1e3},
};

struct Coarsening {
  const char* name;
  AmgCoarsening kind;
  int maxIterations;
};

const Coarsening kCoarsenings[] = {
    {"classical", AmgCoarsening::Classical, 30},
    {"aggregation", AmgCoarsening::Aggregation, 60},
};

double trueRelativeResidual(const CsrMatrix& A, const std::vector<double>& b, const std::vector<double>& x) {
  std::vector<double> r(b.size());
  residual(A, b.data(), x.data(), r.data());
  return norm2(r) / norm2(b);
}

TEST(Amg, CgConvergesOnEveryElementKind) {
  for (const Problem& p : kProblems)
    for (const Coarsening& c : kCoarsenings) {
      const std::string label = std::string(p.name) + ", " + c.name;
      const CsrMatrix A = test::heatMatrix(test::structuredMesh(p.kind, p.n), p.mass);
      const std::vector<double> b = test::rightHandSide(A.n, 3);
      AmgOptions amg;
      amg.coarsening = c.kind;
      const AmgPreconditioner M(A, amg);
      EXPECT_GT(M.levels().size(), 2u) << label;
      EXPECT_LT(M.operatorComplexity(), 3.0) << label;
      std::vector<double> x(A.n, 0.0);
      const SolveResult result = solveCg(A, b.data(), x.data(), M, SolveOptions{1e-10, c.maxIterations});
      EXPECT_TRUE(result.converged) << label << ": " << result.reason;
      EXPECT_LE(result.iterations, c.maxIterations) << label;
      EXPECT_LE(trueRelativeResidual(A, b, x), 1e-10) << label;
      EXPECT_EQ(result.relativeResidual, trueRelativeResidual(A, b, x)) << label;
    }
}

TEST(Amg, QuadraticElementsHavePositiveOffDiagonals) {
  // The P2 case above exercises strong positive couplings: make sure the
  // matrix really has them (1/6 of the diagonal on right triangles).
  const CsrMatrix A = test::heatMatrix(test::structuredMesh(ElementKind::Triangle6, 9));
  double largestRatio = 0.0;
  for (std::int32_t i = 0; i < A.n; ++i) {
    double diagonal = 0.0, positive = 0.0;
    for (std::int64_t j = A.rowPtr[i]; j < A.rowPtr[i + 1]; ++j) {
      if (A.col[j] == i) diagonal = A.val[j];
      else positive = std::max(positive, A.val[j]);
    }
    largestRatio = std::max(largestRatio, positive / diagonal);
  }
  EXPECT_GT(largestRatio, 0.15);
}

TEST(Amg, VCycleIsSymmetric) {
  // CG needs M symmetric: (M u, v) = (u, M v) up to rounding.
  for (const Coarsening& c : kCoarsenings) {
    const CsrMatrix A = test::heatMatrix(test::structuredMesh(ElementKind::Triangle6, 61), 10.0);
    AmgOptions amg;
    amg.coarsening = c.kind;
    amg.smootherBlockRows = 500;  // several blocks, so the off-block terms matter
    const AmgPreconditioner M(A, amg);
    const std::vector<double> u = test::rightHandSide(A.n, 1), v = test::rightHandSide(A.n, 2);
    std::vector<double> Mu(A.n), Mv(A.n);
    M.apply(u.data(), Mu.data());
    M.apply(v.data(), Mv.data());
    const double left = dot(Mu, v), right = dot(u, Mv);
    EXPECT_NEAR(left, right, 1e-12 * std::abs(left)) << c.name;
    EXPECT_GT(dot(Mu, u), 0.0) << c.name;
  }
}

TEST(Amg, SameBitsForAnyThreadCount) {
  test::ThreadCountGuard guard;
  // Large enough that the coarse levels run threaded as well.
  const CsrMatrix A = test::heatMatrix(test::structuredMesh(ElementKind::Triangle3, 301));
  const std::vector<double> b = test::rightHandSide(A.n, 5);
  for (const Coarsening& c : kCoarsenings) {
    std::vector<double> first;
    int firstIterations = 0;
    for (const int threads : test::threadCounts()) {
      omp_set_num_threads(threads);
      AmgOptions amg;
      amg.coarsening = c.kind;
      const AmgPreconditioner M(A, amg);
      std::vector<double> x(A.n, 0.0);
      const SolveResult result = solveCg(A, b.data(), x.data(), M, SolveOptions{1e-10, 100});
      ASSERT_TRUE(result.converged) << c.name << ", " << threads << " threads: " << result.reason;
      if (threads == 1) {
        first = x;
        firstIterations = result.iterations;
        continue;
      }
      EXPECT_EQ(result.iterations, firstIterations) << c.name << ", " << threads << " threads";
      EXPECT_EQ(0, std::memcmp(x.data(), first.data(), x.size() * sizeof(double)))
          << c.name << ", " << threads << " threads";
    }
  }
}

TEST(HybridSmoother, SweepWithResidualMatchesSweepThenResidual) {
  // The fused sweep computes each row's residual after its block (rows
  // inside the block) or after every block (rows reaching outside): the
  // same x and bits of r as the sweep and residual() one after the other,
  // for blocks whose rows share words of the row flags with the next
  // block, an odd row count and a numbering that makes most rows reach out.
  test::ThreadCountGuard guard;
  const CsrMatrix grid = test::heatMatrix(test::structuredMesh(ElementKind::Triangle3, 202), 1.0);
  const CsrMatrix scattered = test::shuffled(grid, 7);
  ASSERT_EQ(grid.n % 2, 1);
  for (const CsrMatrix* A : {&grid, &scattered})
    for (const std::int32_t blockRows : {8192, 1000, 777}) {
      const HybridSmoother smoother(*A, blockRows);
      const std::vector<double> b = test::rightHandSide(A->n, 9);
      std::vector<double> xSeparate(A->n), rSeparate(A->n);
      smoother.forwardFromZero(*A, b.data(), xSeparate.data());
      residual(*A, b.data(), xSeparate.data(), rSeparate.data());
      for (const int threads : test::threadCounts()) {
        omp_set_num_threads(threads);
        std::vector<double> x(A->n, -1.0), r(A->n, -1.0);
        smoother.forwardFromZeroResidual(*A, b.data(), x.data(), r.data());
        const std::string label = std::string(A == &grid ? "grid" : "scattered") + ", blocks of " +
                                  std::to_string(blockRows) + ", " + std::to_string(threads) + " threads";
        EXPECT_EQ(0, std::memcmp(x.data(), xSeparate.data(), x.size() * sizeof(double))) << label;
        EXPECT_EQ(0, std::memcmp(r.data(), rSeparate.data(), r.size() * sizeof(double))) << label;
      }
    }
}

TEST(HybridSmoother, SweepFromCorrectedIterateMatchesCopyThenSweep) {
  // backwardFrom forms x + P c row by row (again for the columns outside
  // a block): the bits of forming it whole, copying it and sweeping; its
  // chunk sums are dot()'s and its product spmv()'s, also when the product
  // overwrites x (it is written once no block reads x any more).
  test::ThreadCountGuard guard;
  const CsrMatrix grid = test::heatMatrix(test::structuredMesh(ElementKind::Triangle3, 202), 1.0);
  const CsrMatrix scattered = test::shuffled(grid, 7);
  const std::int32_t n = grid.n, coarseRows = 97;
  // a transfer of two weights per row from coarseRows coarse values
  std::vector<std::int32_t> rowPtr(n + 1), col(2 * static_cast<std::size_t>(n));
  std::vector<float> val(col.size());
  for (std::int32_t i = 0; i < n; ++i) {
    rowPtr[i + 1] = 2 * (i + 1);
    col[2 * i] = i % coarseRows, col[2 * i + 1] = (7 * i + 3) % coarseRows;
    val[2 * i] = 0.25f + 0.5f * static_cast<float>(i % 3), val[2 * i + 1] = 0.125f;
  }
  const std::vector<double> coarse = test::rightHandSide(coarseRows, 3), x0 = test::rightHandSide(n, 4);
  const std::vector<double> b = test::rightHandSide(n, 9);
  for (const CsrMatrix* A : {&grid, &scattered})
    for (const std::int32_t blockRows : {8192, 4096, 1000}) {
      const HybridSmoother smoother(*A, blockRows);
      ASSERT_TRUE(smoother.givesProduct());
      EXPECT_EQ(smoother.givesChunkDots(), blockRows % 4096 == 0);
      std::vector<double> expected(n), old(n);
      for (std::int32_t i = 0; i < n; ++i) {
        double s = x0[i];
        for (std::int32_t j = rowPtr[i]; j < rowPtr[i + 1]; ++j) s += static_cast<double>(val[j]) * coarse[col[j]];
        expected[i] = old[i] = s;
      }
      smoother.backward(*A, b.data(), expected.data(), old.data());
      std::vector<double> product;
      spmv(*A, expected, product);
      const double dotExpected = dot(b, expected);
      for (const int threads : test::threadCounts()) {
        omp_set_num_threads(threads);
        std::vector<double> x = x0, out(n, -1.0), chunks((n + 4095) / 4096, 0.0);
        smoother.backwardFrom(*A, b.data(), CorrectedIterate{x.data(), rowPtr.data(), col.data(), val.data(), coarse.data()},
                              out.data(), chunks.data(), x.data());
        const std::string label = std::string(A == &grid ? "grid" : "scattered") + ", blocks of " +
                                  std::to_string(blockRows) + ", " + std::to_string(threads) + " threads";
        EXPECT_EQ(0, std::memcmp(out.data(), expected.data(), out.size() * sizeof(double))) << label;
        EXPECT_EQ(0, std::memcmp(x.data(), product.data(), x.size() * sizeof(double))) << label;
        if (!smoother.givesChunkDots()) continue;
        double sum = 0.0;
        for (const double c : chunks) sum += c;
        EXPECT_EQ(sum, dotExpected) << label;
      }
    }
}

TEST(Amg, FusedDotAndProductMatchApplyThenDotAndSpmv) {
  // applyDot's r . z is dot()'s to the bit; applyDotProduct's A z spmv()'s.
  const CsrMatrix A = test::heatMatrix(test::structuredMesh(ElementKind::Triangle3, 161), 1e2);
  const AmgPreconditioner M(A);
  const std::vector<double> r = test::rightHandSide(A.n, 6);
  std::vector<double> z(A.n), zDot(A.n), zProduct(A.n), Az;
  M.apply(r.data(), z.data());
  spmv(A, z, Az);
  EXPECT_EQ(M.applyDot(r.data(), zDot.data(), A.n), dot(r, z));
  const double* product = nullptr;
  EXPECT_EQ(M.applyDotProduct(A, r.data(), zProduct.data(), A.n, product), dot(r, z));
  ASSERT_NE(product, nullptr);
  EXPECT_EQ(0, std::memcmp(zDot.data(), z.data(), z.size() * sizeof(double)));
  EXPECT_EQ(0, std::memcmp(zProduct.data(), z.data(), z.size() * sizeof(double)));
  EXPECT_EQ(0, std::memcmp(product, Az.data(), Az.size() * sizeof(double)));
  const CsrMatrix other = A;  // another matrix: no product
  EXPECT_EQ(M.applyDotProduct(other, r.data(), zProduct.data(), A.n, product), dot(r, z));
  EXPECT_EQ(product, nullptr);
}

TEST(Amg, SmallMatrixIsSolvedByTheCoarsestFactor) {
  const CsrMatrix A = test::heatMatrix(test::structuredMesh(ElementKind::Tetrahedron4, 5));
  ASSERT_LE(A.n, AmgOptions().coarseSize);
  const AmgPreconditioner M(A);
  EXPECT_EQ(M.levels().size(), 1u);
  const std::vector<double> b = test::rightHandSide(A.n, 4);
  std::vector<double> x(A.n, 0.0);
  const SolveResult result = solveCg(A, b.data(), x.data(), M, SolveOptions{1e-10, 5});
  EXPECT_TRUE(result.converged) << result.reason;
  EXPECT_LE(result.iterations, 1);
}

}  // namespace
}  // namespace thermal
