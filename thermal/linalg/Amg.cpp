#include "linalg/Amg.h"

#include <malloc.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "linalg/AmgAggregation.h"
#include "linalg/AmgCoarsening.h"
#include "linalg/AmgInterpolation.h"
#include "linalg/ParallelBlocks.h"
#include "linalg/VectorOps.h"

namespace thermal {

namespace {

// A coarsest level larger than this (coarsening stalled) is smoothed
// instead of factored.
constexpr std::int32_t kDenseLimit = 1000;
// Symmetric sweep pairs on a coarsest level too large to factor.
constexpr int kCoarseSweepPairs = 4;

// Adds the time since clock to phase and restarts the clock.
void lap(double& clock, double& phase) {
  const double now = omp_get_wtime();
  phase += now - clock;
  clock = now;
}

void checkMatrix(const CsrMatrix& A) {
  const bool empty = A.n == 0 && A.rowPtr.empty();
  const bool sized = empty || (A.n >= 0 && A.rowPtr.size() == static_cast<std::size_t>(A.n) + 1 &&
                               A.rowPtr.front() == 0 && A.col.size() == static_cast<std::size_t>(A.nnz()) &&
                               A.val.size() == A.col.size());
  if (!sized) throw std::invalid_argument("AmgPreconditioner: inconsistent CSR arrays");
}

// Interpolation or restriction as the cycle keeps it: the weights in single
// precision (half the bytes of the largest part of the hierarchy after the
// level matrices; the cycle only approximates A^-1, and R stays exactly P^T,
// so the preconditioner stays symmetric). The products add in double.
struct TransferRows {
  std::vector<std::int32_t> rowPtr;  // 4-byte offsets: a level's transfer has fewer than 2^31 entries
  std::vector<std::int32_t> col;
  std::vector<float> val;

  TransferRows() = default;
  explicit TransferRows(SparseRows&& M) : col(std::move(M.col)), val(M.val.begin(), M.val.end()) {
    if (M.nnz() > std::numeric_limits<std::int32_t>::max())
      throw std::length_error("AmgPreconditioner: a transfer operator with 2^31 entries or more");
    rowPtr.assign(M.rowPtr.begin(), M.rowPtr.end());
  }

  std::int64_t nnz() const { return rowPtr.empty() ? 0 : rowPtr.back(); }
  std::int32_t rows() const { return rowPtr.empty() ? 0 : static_cast<std::int32_t>(rowPtr.size() - 1); }
  std::size_t bytes() const {
    return (rowPtr.capacity() + col.capacity()) * sizeof(std::int32_t) + val.capacity() * sizeof(float);
  }
};

}  // namespace

struct AmgPreconditioner::Level {
  CsrMatrix A;  // empty on the finest level (the caller's matrix is used)
  HybridSmoother smoother;
  TransferRows P, R;  // to and from the next level; empty on the coarsest
  mutable std::vector<double> x, b;  // iterate and right-hand side (coarse levels only)

  std::size_t bytes() const {
    return A.bytes() + smoother.bytes() + P.bytes() + R.bytes() + (x.capacity() + b.capacity()) * sizeof(double);
  }
};

AmgPreconditioner::AmgPreconditioner(const CsrMatrix& A, const AmgOptions& opt) : fine_(&A), opt_(opt) {
  // For each level until it is small enough or coarsening stalls:
  // 1. interpolation P to the next level (buildInterpolation)
  // 2. restriction R = P^T
  // 3. Galerkin product R A P as the next level
  // then the smoother of every level and the factor of the coarsest.
  checkMatrix(A);
  levels_.push_back(std::make_unique<Level>());
  double clock = omp_get_wtime();
  while (static_cast<int>(levels_.size()) < opt.maxLevels) {
    const CsrMatrix& Al = matrix(levels_.size() - 1);
    if (Al.n <= opt.coarseSize) break;
    Level& level = *levels_.back();
    SparseRows P;
    if (!buildInterpolation(Al, levels_.size() - 1, P, clock)) break;
    SparseRows R = transpose(P);
    lap(clock, times_.interpolation);
    auto next = std::make_unique<Level>();
    next->A = galerkinProduct(R, Al, P);
    level.P = TransferRows(std::move(P));
    level.R = TransferRows(std::move(R));
    levels_.push_back(std::move(next));
    lap(clock, times_.galerkin);
  }
  for (std::size_t l = 0; l < levels_.size(); ++l) {
    Level& level = *levels_[l];
    level.smoother = HybridSmoother(matrix(l), opt.smootherBlockRows);
    if (l > 0) {
      level.x.assign(static_cast<std::size_t>(level.A.n), 0.0);
      level.b.assign(static_cast<std::size_t>(level.A.n), 0.0);
    }
  }
  const CsrMatrix& coarsest = matrix(levels_.size() - 1);
  if (coarsest.n <= kDenseLimit) coarse_ = DenseFactor(coarsest);
  scratch_.assign(static_cast<std::size_t>(A.n), 0.0);
  // the set-up's scratch (strength, splitting, row buffers of every
  // thread) back to the system, so that it does not add to later peaks
  malloc_trim(0);
  lap(clock, times_.smoother);
}

bool AmgPreconditioner::buildInterpolation(const CsrMatrix& A, std::size_t depth, SparseRows& P, double& clock) {
  // classical: 1. strength and its transpose 2. PMIS splitting, coarse
  // numbering 3. extended+i interpolation; aggregation: 1. strength
  // 2. aggregates 3. smoothed aggregation
  if (opt_.coarsening == AmgCoarsening::Aggregation) {
    const double eps = opt_.aggregationThreshold * std::pow(0.5, static_cast<double>(depth));
    const std::vector<std::uint8_t> strong = aggregationStrength(A, eps);
    lap(clock, times_.strength);
    std::vector<std::int32_t> aggregateOf;
    const std::int32_t aggregates = aggregate(A, strong, aggregateOf);
    lap(clock, times_.splitting);
    if (aggregates == 0 || aggregates >= A.n) return false;
    P = smoothedAggregation(A, strong, aggregateOf, aggregates);
    return true;
  }
  const std::vector<std::uint8_t> strong = strongConnections(A, opt_.strengthThreshold, opt_.maxRowSum);
  const SparseRows strongT = transposeRows(A.n, A.n, A.rowPtr.data(), A.col.data(), nullptr, strong.data());
  lap(clock, times_.strength);
  const std::vector<std::int8_t> kind = pmisSplitting(A, strong, strongT);
  std::vector<std::int32_t> coarseIndex;
  const std::int32_t coarsePoints = numberCoarsePoints(kind, coarseIndex);
  lap(clock, times_.splitting);
  if (coarsePoints == 0 || coarsePoints >= A.n) return false;
  const InterpolationOptions interpolation{opt_.interpolationMaxElements, opt_.interpolationTruncation};
  P = extendedInterpolation(A, strong, kind, coarseIndex, coarsePoints, interpolation);
  return true;
}

AmgPreconditioner::~AmgPreconditioner() = default;

const CsrMatrix& AmgPreconditioner::matrix(std::size_t l) const { return l == 0 ? *fine_ : levels_[l]->A; }

void AmgPreconditioner::solveCoarsest(const double* b, double* x, double* old) const {
  const std::size_t l = levels_.size() - 1;
  const CsrMatrix& A = matrix(l);
  if (coarse_.size() == A.n && A.n > 0) {
    coarse_.solve(b, x);
    return;
  }
  const HybridSmoother& s = levels_[l]->smoother;
  for (int k = 0; k < kCoarseSweepPairs; ++k) {
    if (k == 0)
      s.forwardFromZero(A, b, x);
    else
      s.forward(A, b, x, old);
    std::copy(x, x + A.n, old);
    s.backward(A, b, x, old);
  }
}

namespace {

// b_c = R w
void restrictTo(const TransferRows& R, const double* w, double* bc) {
  const std::int32_t* rp = R.rowPtr.data();
  const std::int32_t* rc = R.col.data();
  const float* rv = R.val.data();
  parallelFor(R.rows(), [=](std::int64_t i) {
    double s = 0.0;
    for (std::int32_t j = rp[i], e = rp[i + 1]; j < e; ++j) s += static_cast<double>(rv[j]) * w[rc[j]];
    bc[i] = s;
  });
}

CorrectedIterate corrected(const double* x, const TransferRows& P, const double* xc) {
  return CorrectedIterate{x, P.rowPtr.data(), P.col.data(), P.val.data(), xc};
}

}  // namespace

void AmgPreconditioner::smoothDown(std::size_t l, const double* b, double* x, double* work) const {
  const Level& level = *levels_[l];
  const CsrMatrix& A = matrix(l);
  if (opt_.preSweeps == 1) {
    level.smoother.forwardFromZeroResidual(A, b, x, work);  // and work = b - A x
  } else {
    level.smoother.forwardFromZero(A, b, x);
    for (int k = 1; k < opt_.preSweeps; ++k) level.smoother.forward(A, b, x, work);
    residual(A, b, x, work);  // work = b - A x
  }
  restrictTo(level.R, work, levels_[l + 1]->b.data());  // b_{l+1} = R (b - A x)
}

void AmgPreconditioner::cycle(const double* r, double* z, double* chunkDots, bool product) const {
  // V-cycle: on the way down, x_l = forward sweeps from 0 on A_l x_l = b_l
  // and b_{l+1} = R_l (b_l - A_l x_l); the coarsest level solved; on the
  // way up, x_l = x_l + P_l x_{l+1} and the backward sweeps. The finest
  // level keeps its x in scratch_ and z takes its residual, then serves
  // the coarse levels as their work vector; its first backward sweep adds
  // the correction row by row as it goes and writes z.
  const std::size_t last = levels_.size() - 1;
  double* xf = scratch_.data();
  if (last == 0) {
    solveCoarsest(r, z, xf);
    return;
  }
  double* work = z;
  smoothDown(0, r, xf, work);
  for (std::size_t l = 1; l < last; ++l) smoothDown(l, levels_[l]->b.data(), levels_[l]->x.data(), work);
  solveCoarsest(levels_[last]->b.data(), levels_[last]->x.data(), work);
  for (std::size_t l = last; l-- > 1;) {
    const Level& level = *levels_[l];
    const CsrMatrix& A = matrix(l);
    double* x = level.x.data();
    const CorrectedIterate start = corrected(x, level.P, levels_[l + 1]->x.data());
    parallelFor(A.n, [=](std::int64_t i) {  // x = x + P x_c, and a copy for the sweep
      const double s = start(static_cast<std::int32_t>(i));
      x[i] = s;
      work[i] = s;
    });
    level.smoother.backward(A, level.b.data(), x, work);
    for (int k = 1; k < opt_.postSweeps; ++k) {
      std::copy(x, x + A.n, work);
      level.smoother.backward(A, level.b.data(), x, work);
    }
  }
  const Level& finest = *levels_[0];
  const CsrMatrix& A = matrix(0);
  const bool once = opt_.postSweeps == 1;
  finest.smoother.backwardFrom(A, r, corrected(xf, finest.P, levels_[1]->x.data()), z, once ? chunkDots : nullptr,
                               once && product ? xf : nullptr);
  for (int k = 1; k < opt_.postSweeps; ++k) {
    std::copy(z, z + A.n, xf);
    finest.smoother.backward(A, r, z, xf);
  }
}

void AmgPreconditioner::apply(const double* r, double* z) const { cycle(r, z, nullptr, false); }

bool AmgPreconditioner::fusesDot(std::int64_t n) const {
  return levels_.size() > 1 && opt_.postSweeps == 1 && levels_[0]->smoother.givesChunkDots() && n == fine_->n;
}

double AmgPreconditioner::sumOfChunkDots() const {
  // as blockedSum adds its block sums
  if (chunkDots_.size() == 1) return chunkDots_[0];
  double s = 0.0;
  for (const double p : chunkDots_) s += p;
  return s;
}

double AmgPreconditioner::applyDot(const double* r, double* z, std::int64_t n) const {
  if (!fusesDot(n)) return Preconditioner::applyDot(r, z, n);
  chunkDots_.resize(static_cast<std::size_t>(blockCount(n)));
  cycle(r, z, chunkDots_.data(), false);
  return sumOfChunkDots();
}

double AmgPreconditioner::applyDotProduct(const CsrMatrix& A, const double* r, double* z, std::int64_t n,
                                          const double*& Az) const {
  if (&A != fine_ || !fusesDot(n) || !levels_[0]->smoother.givesProduct())
    return Preconditioner::applyDotProduct(A, r, z, n, Az);
  chunkDots_.resize(static_cast<std::size_t>(blockCount(n)));
  cycle(r, z, chunkDots_.data(), true);
  Az = scratch_.data();
  return sumOfChunkDots();
}

std::size_t AmgPreconditioner::bytes() const {
  std::size_t total = coarse_.bytes() + (scratch_.capacity() + chunkDots_.capacity()) * sizeof(double);
  for (const auto& level : levels_) total += level->bytes();
  return total;
}

std::vector<AmgLevelInfo> AmgPreconditioner::levels() const {
  std::vector<AmgLevelInfo> info;
  for (std::size_t l = 0; l < levels_.size(); ++l)
    info.push_back({matrix(l).n, matrix(l).nnz(), levels_[l]->P.nnz()});
  return info;
}

double AmgPreconditioner::operatorComplexity() const {
  double total = 0.0;
  for (const AmgLevelInfo& l : levels()) total += static_cast<double>(l.nnz);
  return fine_->nnz() > 0 ? total / static_cast<double>(fine_->nnz()) : 1.0;
}

double AmgPreconditioner::gridComplexity() const {
  double total = 0.0;
  for (const AmgLevelInfo& l : levels()) total += l.rows;
  return fine_->n > 0 ? total / fine_->n : 1.0;
}

}  // namespace thermal
