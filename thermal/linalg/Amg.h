#pragma once
// Algebraic multigrid as a preconditioner of conjugate gradients for the
// symmetric positive definite matrices of heat conduction (P1/P2, 2-D and
// 3-D, with mass terms); it also serves BiCGStab on mildly nonsymmetric
// Jacobians.
//
// Set-up, each phase threaded and independent of the thread count, level
// by level until a level has at most coarseSize rows:
//   classical (default): strength of connection, PMIS splitting with hash
//     weights, extended+i interpolation truncated to a few weights per row;
//   aggregation: symmetric strength, aggregates around a distance-two
//     independent set, Jacobi-smoothed tentative interpolation;
// then the Galerkin product R A P with R = P^T. The coarsest level is
// solved by a dense Cholesky factor (LU when it is not symmetric). The
// cycle is a V-cycle with hybrid l1 Gauss-Seidel: forward sweeps before the
// coarse correction, backward sweeps after it, which keeps M symmetric when
// preSweeps == postSweeps.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "linalg/CsrMatrix.h"
#include "linalg/DenseFactor.h"
#include "linalg/HybridSmoother.h"
#include "linalg/Preconditioner.h"
#include "linalg/SparseRows.h"

namespace thermal {

enum class AmgCoarsening {
  Classical,    // PMIS splitting, extended+i interpolation
  Aggregation,  // smoothed aggregation
};

struct AmgOptions {
  AmgCoarsening coarsening = AmgCoarsening::Classical;
  double strengthThreshold = 0.25;  // theta of the strength test (classical)
  double aggregationThreshold = 0.08;  // eps of the strength test on the finest level, halved per level (aggregation)
  double maxRowSum = 0.9;           // rows with |row sum| > maxRowSum |a_ii| have no strong connections (1: off)
  int interpolationMaxElements = 4; // interpolation weights kept per row (0: all)
  double interpolationTruncation = 0.0;  // relative drop tolerance of the weights
  int coarseSize = 200;             // stop coarsening at this many rows or fewer
  int maxLevels = 25;
  int preSweeps = 1;                // forward sweeps before the coarse correction
  int postSweeps = 1;               // backward sweeps after it
  int smootherBlockRows = 8192;     // rows per Gauss-Seidel block
};

// Size of one level, for reports.
struct AmgLevelInfo {
  std::int32_t rows = 0;
  std::int64_t nnz = 0;               // entries of the level's matrix
  std::int64_t interpolationNnz = 0;  // entries of P to the next level (0 on the coarsest)
};

// Wall-clock seconds of each set-up phase, summed over the levels.
struct AmgSetupTimes {
  double strength = 0.0;       // strength of connection and its transpose
  double splitting = 0.0;      // PMIS and coarse numbering
  double interpolation = 0.0;  // P and R = P^T
  double galerkin = 0.0;       // R A P
  double smoother = 0.0;       // smoother diagonals, work vectors, coarsest factor
};

class AmgPreconditioner : public Preconditioner {
public:
  // Builds the hierarchy of A, which must stay alive and unchanged while
  // this preconditioner is used (the finest level refers to it).
  AmgPreconditioner(const CsrMatrix& A, const AmgOptions& opt = AmgOptions());
  ~AmgPreconditioner() override;

  // z = one V-cycle applied to r from z = 0. Uses internal work vectors:
  // one apply at a time per object.
  void apply(const double* r, double* z) const override;
  // apply, and r . z summed from the finest level's last sweep.
  double applyDot(const double* r, double* z, std::int64_t n) const override;
  // and A z from the finest level's last sweep, in the work vector the
  // cycle no longer needs (for the matrix it was built for).
  double applyDotProduct(const CsrMatrix& A, const double* r, double* z, std::int64_t n,
                         const double*& Az) const override;
  std::size_t bytes() const override;

  std::vector<AmgLevelInfo> levels() const;
  double operatorComplexity() const;  // sum of level nnz / nnz of A
  double gridComplexity() const;      // sum of level rows / rows of A
  const AmgSetupTimes& setupTimes() const { return times_; }

private:
  struct Level;
  const CsrMatrix& matrix(std::size_t l) const;
  // x = the coarsest level's solution of b (old: work of its sweeps).
  void solveCoarsest(const double* b, double* x, double* old) const;
  // Level l's forward sweeps on b into x, and b_{l+1} = R_l (b - A_l x) (work: the residual).
  void smoothDown(std::size_t l, const double* b, double* x, double* work) const;
  // z = the V-cycle on r; chunkDots and product (in scratch_) as
  // HybridSmoother::backwardFrom gives them.
  void cycle(const double* r, double* z, double* chunkDots, bool product) const;
  bool fusesDot(std::int64_t n) const;
  double sumOfChunkDots() const;
  // P from level A (at the given depth) to the next; false when coarsening stalls.
  bool buildInterpolation(const CsrMatrix& A, std::size_t depth, SparseRows& P, double& clock);

  const CsrMatrix* fine_;
  AmgOptions opt_;
  AmgSetupTimes times_;
  std::vector<std::unique_ptr<Level>> levels_;
  DenseFactor coarse_;  // factor of the coarsest level, when it is small enough
  mutable std::vector<double> scratch_;  // the finest level's iterate before its coarse correction
  mutable std::vector<double> chunkDots_;  // the block sums of applyDot
};

}  // namespace thermal
