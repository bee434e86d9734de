/*
 * Solves the linear systems of a mesh split over MPI processes, moving data between local CSR
 * arrays and PETSc's global rows. bind must come first: it numbers the rows and creates the
 * vectors, the preconditioner's matrix and the solver that later calls share. buildPreconditioner
 * then fills that matrix and freezes the preconditioner, which solve and solveWithProduct reuse
 * for whichever operator they are given. Both end in runSolver, which loads the owned rows,
 * iterates, and brings owned and halo values back. The reductions at the end are collective, so
 * the processes must reach them in the same order.
 */
#include "petsc/PetscBackend.h"

#include <cmath>
#include <limits>

#include "assembly/SystemLayout.h"
#include "core/Error.h"
#include "petsc/MatrixFree.h"

namespace thermal {
namespace {

// With a 32-bit PetscInt, 2147483647 passes and 2147483648 throws, where a bare cast would give a
// wrong row number. Only the upper bound is tested, so callers pass values that are not negative.
PetscInt petscIndex(std::int64_t i) {
  if (i > std::numeric_limits<PetscInt>::max())
    throw InputError("the mesh has more nodes than this PETSc build's 32-bit indices number; use a PETSc "
                     "configured --with-64-bit-indices");
  return static_cast<PetscInt>(i);
}

// Puts name = value into PETSc's options unless the command line (or
// PETSC_OPTIONS) gives name.
void defaultOption(const char* name, const char* value) {
  // The options database is global to the process and is read by KSPSetFromOptions, so a default
  // counts only if it is set before that call.
  PetscBool given = PETSC_FALSE;
  check(PetscOptionsHasName(nullptr, nullptr, name, &given));
  if (!given) check(PetscOptionsSetValue(nullptr, name, value));
}

// Positive reasons are PETSc's convergence codes. Whatever else is not the iteration limit,
// including a residual that grew past the divergence tolerance, ends as Breakdown.
SolveStatus statusOf(KSPConvergedReason reason) {
  if (reason > 0) return SolveStatus::Converged;
  if (reason == KSP_DIVERGED_ITS) return SolveStatus::IterationLimit;
  return SolveStatus::Breakdown;  // indefinite matrix or preconditioner, breakdown, NaN
}

}  // namespace

// part and dofs are kept as references, so both must outlive the backend. No PETSc object exists
// until bind.
PetscBackend::PetscBackend(MPI_Comm comm, const RankMesh& part, const RankDofs& dofs, const std::string& method,
                           double rtol, int maxIter)
    : comm_(comm), part_(part), dofs_(dofs), method_(method), rtol_(rtol), maxIter_(maxIter) {}

void PetscBackend::bind(const SystemLayout& layout) {
  const DofMap& map = layout.dofs;
  const std::size_t rows = static_cast<std::size_t>(map.freeCount());
  globalRow_.resize(rows);
  place_.resize(rows);
  std::vector<PetscInt> ghosts;
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t node = static_cast<std::size_t>(map.nodeOfRow(static_cast<std::int32_t>(r)));
    const std::int64_t global = dofs_.dof[node];
    if (global < 0)
      throw InputError(part_.mesh.file, 0, "node " + std::to_string(part_.mesh.nodeTag[node]) +
                                                " is solved for on one process but not on its owner");
    globalRow_[r] = petscIndex(global);
    // Own nodes come first in the local mesh, so the node index alone tells an owned row from a
    // halo row. With dofStart 10 and ownDofs 3, the owned global row 11 gets place 1, while the
    // first two halo rows get places 3 and 4.
    if (node < part_.ownNodes) {
      place_[r] = petscIndex(global - dofs_.dofStart);
      ownedRows_.push_back(static_cast<std::int32_t>(r));
    } else {
      place_[r] = petscIndex(dofs_.ownDofs + static_cast<std::int64_t>(ghosts.size()));
      ghosts.push_back(globalRow_[r]);
    }
  }
  // The vectors and matrices are sized by ownDofs and indexed by place_, so the two counts must
  // agree before anything is created.
  if (static_cast<std::int64_t>(ownedRows_.size()) != dofs_.ownDofs)
    throw InputError(part_.mesh.file, 0, "the owned rows of a process disagree with its numbering");
  const CsrMatrix& pattern = layout.matrix;
  // Columns are flattened in the order of ownedRows_, the same order in which copyRows walks them
  // later.
  for (const std::int32_t r : ownedRows_)
    for (std::int64_t j = pattern.rowPtr[static_cast<std::size_t>(r)]; j < pattern.rowPtr[static_cast<std::size_t>(r) + 1]; ++j)
      columns_.push_back(globalRow_[static_cast<std::size_t>(pattern.col[static_cast<std::size_t>(j)])]);

  // PETSc puts ghost k at position ownDofs + k of the local form, so the order of ghosts must stay
  // the one in which place_ was assigned.
  check(VecCreateGhost(comm_, petscIndex(dofs_.ownDofs), petscIndex(dofs_.globalDofs),
                       static_cast<PetscInt>(ghosts.size()), ghosts.data(), x_.out()));
  check(VecCreateMPI(comm_, petscIndex(dofs_.ownDofs), petscIndex(dofs_.globalDofs), b_.out()));
  P_ = createMatrix(pattern);
  createSolver();
}

// Exact preallocation: the owned rows' columns, split into the rank's own
// columns and the others, by global row.
MatHandle PetscBackend::createMatrix(const CsrMatrix& pattern) const {
  std::vector<PetscInt> diag(ownedRows_.size(), 0), off(ownedRows_.size(), 0);
  for (std::size_t k = 0; k < ownedRows_.size(); ++k) {
    const std::size_t r = static_cast<std::size_t>(ownedRows_[k]);
    for (std::int64_t j = pattern.rowPtr[r]; j < pattern.rowPtr[r + 1]; ++j) {
      const std::size_t c = static_cast<std::size_t>(pattern.col[static_cast<std::size_t>(j)]);
      // A column whose place is below ownDofs belongs to the rank's diagonal block. With ownDofs
      // 3, a row whose columns have places 0, 1 and 4 counts 2 in diag and 1 in off.
      ++(place_[c] < dofs_.ownDofs ? diag : off)[static_cast<std::size_t>(place_[static_cast<std::size_t>(r)])];
    }
  }
  MatHandle M;
  check(MatCreate(comm_, M.out()));
  check(MatSetSizes(M, petscIndex(dofs_.ownDofs), petscIndex(dofs_.ownDofs), petscIndex(dofs_.globalDofs),
                    petscIndex(dofs_.globalDofs)));
  check(MatSetType(M, MATAIJ));
  // MATAIJ becomes a sequential matrix on one process and an MPI one on several. PETSc ignores the
  // preallocation call that doesn't fit the type, so both are made.
  check(MatSeqAIJSetPreallocation(M, 0, diag.data()));
  check(MatMPIAIJSetPreallocation(M, 0, diag.data(), 0, off.data()));
  // An entry outside the preallocated pattern becomes an error instead of a slow hidden
  // allocation.
  check(MatSetOption(M, MAT_NEW_NONZERO_ALLOCATION_ERR, PETSC_TRUE));
  // Lets assembly skip the exchange of entries between processes. This holds because copyRows sets
  // owned rows only.
  check(MatSetOption(M, MAT_NO_OFF_PROC_ENTRIES, PETSC_TRUE));
  return M;
}

void PetscBackend::createSolver() {
  check(KSPCreate(comm_, ksp_.out()));
  check(KSPSetType(ksp_, KSPCG));
  check(KSPSetNormType(ksp_, KSP_NORM_UNPRECONDITIONED));
  check(KSPSetTolerances(ksp_, rtol_, 0.0, PETSC_DEFAULT, maxIter_));
  // Without this KSP would zero x_ and lose the starting values that runSolver copies in from x.
  check(KSPSetInitialGuessNonzero(ksp_, PETSC_TRUE));
  PC pc = nullptr;
  check(KSPGetPC(ksp_, &pc));
  if (method_ == "cg") {
    check(PCSetType(pc, PCNONE));
  } else if (method_ == "jacobi") {
    check(PCSetType(pc, PCJACOBI));
  } else {
#if defined(PETSC_HAVE_HYPRE)
    check(PCSetType(pc, PCHYPRE));
    check(PCHYPRESetType(pc, "boomeramg"));
    // hypre's own choices for many processes (PETSc's defaults differ):
    // HMIS coarsening, extended+i interpolation, at most 4 weights per
    // row; in 3-D the strong threshold 0.5 hypre advises there.
    defaultOption("-pc_hypre_boomeramg_coarsen_type", "HMIS");
    defaultOption("-pc_hypre_boomeramg_interp_type", "ext+i");
    defaultOption("-pc_hypre_boomeramg_P_max", "4");
    if (part_.mesh.dim == 3) defaultOption("-pc_hypre_boomeramg_strong_threshold", "0.5");
#else
    check(PCSetType(pc, PCGAMG));
#endif
  }
  // Comes after the settings above so that the user's options win over them. What the options
  // chose is read back below.
  check(KSPSetFromOptions(ksp_));
  KSPType type = nullptr;
  check(KSPGetType(ksp_, &type));
  // Kept because setMethod switches the type to BiCGStab and must later return to the CG variant
  // the options selected.
  cgType_ = type ? type : KSPCG;
  PetscReal rtol = 0.0;
  // runSolver passes these three back unchanged on each solve. The relative tolerance is not kept,
  // since each solve brings its own.
  check(KSPGetTolerances(ksp_, &rtol, &abstol_, &dtol_, &maxIts_));
}

std::string PetscBackend::preconditionerName() const {
  PC pc = nullptr;
  check(KSPGetPC(ksp_, &pc));
  PCType type = nullptr;
  check(PCGetType(pc, &type));
  std::string name = type ? type : "none";
#if defined(PETSC_HAVE_HYPRE)
  if (name == PCHYPRE) {
    const char* hypre = nullptr;
    check(PCHYPREGetType(pc, &hypre));
    if (hypre) name += std::string(" ") + hypre;
  }
#endif
  return name;
}

// M's rows = the owned rows of the local matrix A.
void PetscBackend::copyRows(const CsrMatrix& A, MatHandle& M) {
  // The matrix is made on first use and refilled afterwards. A must have the pattern given to
  // bind, because columns_ was built from it.
  if (!M) M = createMatrix(A);
  const PetscInt* cols = columns_.data();
  for (const std::int32_t r : ownedRows_) {
    const std::size_t ur = static_cast<std::size_t>(r);
    const std::int64_t first = A.rowPtr[ur], n = A.rowPtr[ur + 1] - first;
    check(MatSetValues(M, 1, &globalRow_[ur], static_cast<PetscInt>(n), cols, A.val.data() + first, INSERT_VALUES));
    // Moves on to the next owned row's columns: after a first row of 3 entries, the second row
    // reads columns_ from index 3.
    cols += n;
  }
  check(MatAssemblyBegin(M, MAT_FINAL_ASSEMBLY));
  check(MatAssemblyEnd(M, MAT_FINAL_ASSEMBLY));
}

void PetscBackend::buildPreconditioner(const CsrMatrix& A) {
  copyRows(A, P_);
  // solve compares this address, not the values, to decide whether P_ can also serve as the
  // operator.
  preconditioned_ = &A;
  check(KSPSetOperators(ksp_, P_, P_));
  // Reuse is switched off just for this KSPSetUp, so the preconditioner is rebuilt from the new
  // values. Switched on again, it stays as built when later solves change the operator.
  check(KSPSetReusePreconditioner(ksp_, PETSC_FALSE));
  check(KSPSetUp(ksp_));
  check(KSPSetReusePreconditioner(ksp_, PETSC_TRUE));
  havePreconditioner_ = true;
}

// CG as the options made it; BiCGStab preconditioned from the right, so
// that it too measures the true residual.
void PetscBackend::setMethod(KrylovMethod method) {
  // current_ starts as Cg, which matches what createSolver set up, so a first CG solve changes
  // nothing.
  if (method == current_) return;
  check(KSPSetType(ksp_, method == KrylovMethod::Cg ? cgType_.c_str() : KSPBCGS));
  check(KSPSetPCSide(ksp_, method == KrylovMethod::Cg ? PC_LEFT : PC_RIGHT));
  check(KSPSetNormType(ksp_, KSP_NORM_UNPRECONDITIONED));
  current_ = method;
}

SolveResult PetscBackend::solve(const CsrMatrix& A, const std::vector<double>& b, std::vector<double>& x,
                                KrylovMethod method, const SolveOptions& options) {
  Mat op = P_;
  // For the matrix the preconditioner was built from, P_ already holds the rows and no second copy
  // is made. Any other matrix goes into A_, still preconditioned by P_, so buildPreconditioner
  // must have run before.
  if (&A != preconditioned_) {
    copyRows(A, A_);
    op = A_;
  }
  check(KSPSetOperators(ksp_, op, P_));
  setMethod(method);
  return runSolver(b, x, options);
}

SolveResult PetscBackend::solveWithProduct(const CsrMatrix& A, const AddProduct& add, const std::vector<double>& b,
                                           std::vector<double>& x, const SolveOptions& options) {
  copyRows(A, A_);
  const ProductOperator op(A_, x_, place_, ownedRows_, add);
  check(KSPSetOperators(ksp_, op.get(), P_));
  setMethod(KrylovMethod::BiCgStab);
  SolveResult result;
  try {
    result = runSolver(b, x, options);
  } catch (const PetscFailure&) {
    // op gets the first chance to throw, so an error raised inside the product can replace PETSc's
    // generic one. If it returns, the PETSc failure goes on as it is.
    op.rethrow();
    throw;
  }
  check(KSPSetOperators(ksp_, P_, P_));  // the shell goes with op
  return result;
}

std::vector<double> PetscBackend::gather(const std::vector<double>& mine) const { return gatherValues(comm_, mine); }

std::vector<std::vector<char>> PetscBackend::gatherBytes(const std::vector<char>& mine) const {
  return gatherByteLists(comm_, mine);
}

SolveResult PetscBackend::runSolver(const std::vector<double>& b, std::vector<double>& x, const SolveOptions& options) {
  check(KSPSetTolerances(ksp_, options.rtol, abstol_, dtol_, maxIts_));
  {
    PetscScalar* bv = nullptr;
    PetscScalar* xv = nullptr;
    check(VecGetArray(b_, &bv));
    check(VecGetArray(x_, &xv));
    // Only owned rows are loaded. Their places are below ownDofs, so they index the rank's own
    // part of both arrays.
    for (const std::int32_t r : ownedRows_) {
      const std::size_t ur = static_cast<std::size_t>(r);
      bv[place_[ur]] = b[ur];
      xv[place_[ur]] = x[ur];
    }
    check(VecRestoreArray(x_, &xv));
    check(VecRestoreArray(b_, &bv));
  }
  SolveResult result;
  PetscReal bnorm = 0.0;
  check(VecNorm(b_, NORM_2, &bnorm));
  // A zero right-hand side has the solution zero, and the relative residual below would divide by
  // zero.
  if (bnorm == 0.0) {
    check(VecSet(x_, 0.0));
    result.converged = true;
  } else {
    check(KSPSolve(ksp_, b_, x_));
    KSPConvergedReason reason;
    PetscInt iterations = 0;
    PetscReal rnorm = 0.0;
    check(KSPGetConvergedReason(ksp_, &reason));
    check(KSPGetIterationNumber(ksp_, &iterations));
    check(KSPGetResidualNorm(ksp_, &rnorm));
    result.iterations = static_cast<int>(iterations);
    // The residual norm is the unpreconditioned one, so this is ||b - A x|| / ||b||: 2e-6 over 4
    // gives 5e-7.
    result.relativeResidual = rnorm / bnorm;
    result.status = statusOf(reason);
    result.converged = reason > 0;
    if (!result.converged) result.reason = std::string("PETSc reports ") + KSPConvergedReasons[reason];
  }
  // the owned rows, then the halo's from their owners
  check(VecGhostUpdateBegin(x_, INSERT_VALUES, SCATTER_FORWARD));
  check(VecGhostUpdateEnd(x_, INSERT_VALUES, SCATTER_FORWARD));
  // The local form shows owned and ghost entries as one array, which is what lets place_ index
  // both kinds of row below.
  Vec local = nullptr;
  check(VecGhostGetLocalForm(x_, &local));
  const PetscScalar* values = nullptr;
  check(VecGetArrayRead(local, &values));
  for (std::size_t r = 0; r < x.size(); ++r) x[r] = values[place_[r]];
  check(VecRestoreArrayRead(local, &values));
  check(VecGhostRestoreLocalForm(x_, &local));
  return result;
}

// Halo rows are left out because their owners count them. Two ranks with partial sums 9 and 16
// both return 5.
double PetscBackend::norm2(const std::vector<double>& v) const {
  double s = 0.0;
  for (const std::int32_t r : ownedRows_) s += v[static_cast<std::size_t>(r)] * v[static_cast<std::size_t>(r)];
  return std::sqrt(sum(s));
}

double PetscBackend::sum(double value) const {
  double total = 0.0;
  MPI_Allreduce(&value, &total, 1, MPI_DOUBLE, MPI_SUM, comm_);
  return total;
}

void PetscBackend::sum(std::vector<double>& values) const {
  // This return skips the collective call, so the length must be the same on every process.
  // Entries are summed position by position.
  if (values.empty()) return;
  std::vector<double> total(values.size());
  MPI_Allreduce(values.data(), total.data(), static_cast<int>(values.size()), MPI_DOUBLE, MPI_SUM, comm_);
  values.swap(total);
}

bool PetscBackend::any(bool value) const {
  int mine = value ? 1 : 0, some = 0;
  MPI_Allreduce(&mine, &some, 1, MPI_INT, MPI_LOR, comm_);
  return some != 0;
}

bool PetscBackend::all(bool value) const {
  int mine = value ? 1 : 0, every = 0;
  MPI_Allreduce(&mine, &every, 1, MPI_INT, MPI_LAND, comm_);
  return every != 0;
}

std::vector<MatrixStats> PetscBackend::matrixStats() const {
  std::vector<MatrixStats> stats;
  const std::pair<const char*, Mat> matrices[] = {{"A", A_.get()}, {"P", P_.get()}};
  for (const auto& [name, M] : matrices) {
    // A_ stays null until a solve needs an operator other than P_, so "A" can be absent from the
    // list.
    if (!M) continue;
    MatInfo info;
    check(MatGetInfo(M, MAT_GLOBAL_SUM, &info));
    stats.push_back({name, info.nz_used, info.nz_allocated, info.mallocs});
  }
  return stats;
}

}  // namespace thermal
