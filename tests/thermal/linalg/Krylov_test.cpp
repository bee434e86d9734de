// Krylov solvers: convergence, and each failure reported as such.

#include "linalg/Krylov.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "PoissonProblems.h"
#include "linalg/Amg.h"
#include "linalg/VectorOps.h"

namespace thermal {
namespace {

// Checks the CG and BiCGStab solvers on small matrices whose outcome can be worked out by hand and
// on finite element problems from PoissonProblems. The hand-made cases use a diagonal matrix, so
// breakdown, a zero right-hand side and an exact start can be traced entry by entry. The mesh
// cases go through heatMatrix, and convectionDiffusion makes one of them nonsymmetric for
// BiCGStab. Each test reads the outcome from SolveResult, and x serves as both initial guess and
// solution.
CsrMatrix diagonalMatrix(const std::vector<double>& d) {
  CsrMatrix A;
  A.n = static_cast<std::int32_t>(d.size());
  for (std::int32_t i = 0; i <= A.n; ++i) A.rowPtr.push_back(i);
  for (std::int32_t i = 0; i < A.n; ++i) {
    A.col.push_back(i);
    A.val.push_back(d[i]);
  }
  return A;
}

// The P1 triangle matrix plus a first-order upwind convection term in x:
// nonsymmetric, as a Newton Jacobian with a temperature-dependent term is.
CsrMatrix convectionDiffusion(int n, double velocity) {
  CsrMatrix A = test::heatMatrix(test::structuredMesh(test::ElementKind::Triangle3, n));
  // Relies on heatMatrix numbering the free nodes along x first and leaving out x = 0, so n = 81
  // gives rows of 80 and node i - 1 is the neighbour upstream.
  const std::int32_t side = n - 1;  // free nodes per grid row
  for (std::int32_t i = 0; i < A.n; ++i)
    for (std::int64_t j = A.rowPtr[i]; j < A.rowPtr[i + 1]; ++j) {
      // The diagonal gets its term in every row. At the first free node of a grid row the upstream
      // node lies on x = 0 and has no column, so only this half of the difference remains there.
      if (A.col[j] == i) A.val[j] += velocity;
      if (A.col[j] == i - 1 && i % side != 0) A.val[j] -= velocity;
    }
  return A;
}

TEST(Krylov, CgWithJacobiSolvesPoisson) {
  const CsrMatrix A = test::heatMatrix(test::structuredMesh(test::ElementKind::Quadrangle4, 21));
  const std::vector<double> b = test::rightHandSide(A.n, 9);
  std::vector<double> x(A.n, 0.0);
  // The mesh has 20 x 20 = 400 unknowns, and CG in exact arithmetic needs at most that many steps,
  // so the limit of 500 should not be what stops it.
  const SolveResult result = solveCg(A, b.data(), x.data(), JacobiPreconditioner(A), SolveOptions{1e-10, 500});
  EXPECT_TRUE(result.converged) << result.reason;
  EXPECT_EQ(result.status, SolveStatus::Converged);
  EXPECT_LE(result.relativeResidual, 1e-10);
  EXPECT_TRUE(result.reason.empty());
}

TEST(Krylov, IndefiniteMatrixIsABreakdown) {
  const CsrMatrix A = diagonalMatrix({1.0, -1.0});
  const std::vector<double> b = {1.0, 1.0};
  std::vector<double> x = {0.0, 0.0};
  // From x = 0 the first direction is p = b = (1, 1), and p.Ap = 1 - 1 = 0, so the step length has
  // no value and the solve must stop in iteration 1.
  const SolveResult result = solveCg(A, b.data(), x.data(), IdentityPreconditioner(A.n), SolveOptions{});
  EXPECT_FALSE(result.converged);
  EXPECT_EQ(result.status, SolveStatus::Breakdown);
  EXPECT_NE(result.reason.find("p.Ap"), std::string::npos) << result.reason;
  EXPECT_EQ(result.iterations, 1);
}

TEST(Krylov, NaNIsABreakdown) {
  const CsrMatrix A = diagonalMatrix({1.0, 2.0});
  const std::vector<double> b = {1.0, std::numeric_limits<double>::quiet_NaN()};
  std::vector<double> x = {0.0, 0.0};
  const SolveResult cg = solveCg(A, b.data(), x.data(), IdentityPreconditioner(A.n), SolveOptions{});
  EXPECT_EQ(cg.status, SolveStatus::Breakdown);
  // Starts from whatever CG left in x. The NaN in b makes the residual NaN for any start, so the
  // expected status does not depend on it.
  const SolveResult bicg = solveBiCgStab(A, b.data(), x.data(), IdentityPreconditioner(A.n), SolveOptions{});
  EXPECT_EQ(bicg.status, SolveStatus::Breakdown);
}

TEST(Krylov, IterationLimitIsReported) {
  const CsrMatrix A = test::heatMatrix(test::structuredMesh(test::ElementKind::Triangle3, 41));
  const std::vector<double> b = test::rightHandSide(A.n, 2);
  for (const bool bicg : {false, true}) {
    std::vector<double> x(A.n, 0.0);
    const IdentityPreconditioner M(A.n);
    // Three iterations are far too few for 1600 unknowns without a real preconditioner, so both
    // solvers must run into the limit.
    const SolveOptions opt{1e-10, 3};
    const SolveResult result = bicg ? solveBiCgStab(A, b.data(), x.data(), M, opt) : solveCg(A, b.data(), x.data(), M, opt);
    EXPECT_FALSE(result.converged) << (bicg ? "BiCGStab" : "CG");
    EXPECT_EQ(result.status, SolveStatus::IterationLimit);
    EXPECT_EQ(result.iterations, 3);
    EXPECT_GT(result.relativeResidual, 1e-10);
    EXPECT_FALSE(result.reason.empty());
  }
}

TEST(Krylov, ZeroRightHandSideGivesZero) {
  const CsrMatrix A = diagonalMatrix({2.0, 3.0, 4.0});
  const std::vector<double> b(3, 0.0);
  // A nonzero start shows that x is really overwritten. With |b| = 0 a relative residual has no
  // meaning, so this case cannot go through the usual convergence test.
  std::vector<double> x = {1.0, -2.0, 5.0};
  const SolveResult result = solveCg(A, b.data(), x.data(), IdentityPreconditioner(A.n), SolveOptions{});
  EXPECT_TRUE(result.converged);
  EXPECT_EQ(result.iterations, 0);
  EXPECT_EQ(x, std::vector<double>(3, 0.0));
}

TEST(Krylov, ExactInitialGuessTakesNoIteration) {
  const CsrMatrix A = diagonalMatrix({2.0, 4.0});
  const std::vector<double> b = {2.0, 4.0};
  // A x = (2 * 1, 4 * 1) equals b without rounding, which is why the residual can be compared with
  // exactly 0.
  std::vector<double> x = {1.0, 1.0};
  const SolveResult result = solveCg(A, b.data(), x.data(), IdentityPreconditioner(A.n), SolveOptions{});
  EXPECT_TRUE(result.converged);
  EXPECT_EQ(result.iterations, 0);
  EXPECT_EQ(result.relativeResidual, 0.0);
}

TEST(Krylov, BiCgStabWithAmgSolvesConvectionDiffusion) {
  const CsrMatrix A = convectionDiffusion(81, 0.5);
  const std::vector<double> b = test::rightHandSide(A.n, 6);
  const AmgPreconditioner M(A);
  std::vector<double> x(A.n, 0.0);
  const SolveResult result = solveBiCgStab(A, b.data(), x.data(), M, SolveOptions{1e-10, 100});
  EXPECT_TRUE(result.converged) << result.reason;
  EXPECT_LE(result.iterations, 30);
  // The residual is computed afresh from x, so the test does not rest on the value the solver
  // reports.
  std::vector<double> r(A.n);
  residual(A, b.data(), x.data(), r.data());
  EXPECT_LE(norm2(r) / norm2(b), 1e-10);
}

}  // namespace
}  // namespace thermal
