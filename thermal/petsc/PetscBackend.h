#pragma once
// The distributed back end of the heat solvers: the system the processes
// share, solved with PETSc. Each process assembles its local system (the
// rows of every free node of its local mesh, own and halo cells) with the
// serial element loops; the rows of the nodes it owns are complete and go
// into the rank's rows of MPIAIJ matrices (preallocated exactly from the
// local pattern), the others are only kept current: after every solve the
// owners' values reach the halo rows.
//
// Krylov: KSPCG (KSPBCGS for BiCGStab) to ||b - A x|| <= rtol ||b||, with
// BoomerAMG (PCHYPRE; GAMG without hypre) for amg, none for cg, PCJACOBI
// for jacobi; PETSc options (-pc_type gamg, -ksp_monitor, ...) override.

#include <mpi.h>

#include <string>
#include <vector>

#include "assembly/SystemBackend.h"
#include "petsc/PetscHandle.h"
#include "petsc/RankDofs.h"
#include "petsc/RankMesh.h"

namespace thermal {

// What a matrix holds, for the log and the tests.
struct MatrixStats {
  std::string name;      // "A" (the operator) or "P" (the preconditioner's)
  double nonzeros = 0;   // stored entries of the whole matrix
  double allocated = 0;  // entries preallocated
  double mallocs = 0;    // allocations during assembly, summed over ranks (0: exact preallocation)
};

class PetscBackend final : public SystemBackend {
public:
  // method: amg, cg or jacobi; dofs: the global rows of part's nodes.
  PetscBackend(MPI_Comm comm, const RankMesh& part, const RankDofs& dofs, const std::string& method, double rtol,
               int maxIter);

  void bind(const SystemLayout& layout) override;
  bool empty(const CsrMatrix&) const override { return dofs_.globalDofs == 0; }
  void buildPreconditioner(const CsrMatrix& A) override;
  void releasePreconditioner() override { havePreconditioner_ = false; }
  bool hasPreconditioner() const override { return havePreconditioner_; }
  std::size_t preconditionerBytes() const override { return 0; }
  SolveResult solve(const CsrMatrix& A, const std::vector<double>& b, std::vector<double>& x, KrylovMethod method,
                    const SolveOptions& options) override;
  // A MatShell of the copied rows of A plus add (petsc/MatrixFree.h).
  SolveResult solveWithProduct(const CsrMatrix& A, const AddProduct& add, const std::vector<double>& b,
                               std::vector<double>& x, const SolveOptions& options) override;
  std::vector<double> gather(const std::vector<double>& mine) const override;
  std::vector<std::vector<char>> gatherBytes(const std::vector<char>& mine) const override;
  double norm2(const std::vector<double>& v) const override;
  double sum(double value) const override;
  void sum(std::vector<double>& values) const override;
  bool any(bool value) const override;
  bool all(bool value) const override;

  std::string preconditionerName() const;
  // The matrices made so far; collective.
  std::vector<MatrixStats> matrixStats() const;

private:
  void createSolver();
  MatHandle createMatrix(const CsrMatrix& pattern) const;
  void copyRows(const CsrMatrix& A, MatHandle& M);
  void setMethod(KrylovMethod method);
  // KSPSolve with the operators set; x's halo rows from their owners.
  SolveResult runSolver(const std::vector<double>& b, std::vector<double>& x, const SolveOptions& options);

  MPI_Comm comm_;
  const RankMesh& part_;
  const RankDofs& dofs_;
  std::string method_;
  double rtol_;
  int maxIter_;

  // Per local row: its global row and its place in the ghosted vectors'
  // local form (owned rows first, then the halo's).
  std::vector<PetscInt> globalRow_;
  std::vector<PetscInt> place_;
  std::vector<std::int32_t> ownedRows_;  // the local rows this rank owns, ascending
  std::vector<PetscInt> columns_;        // the global columns of the owned rows, row by row

  VecHandle x_, b_;  // row layout; x_ with the halo rows as ghosts
  MatHandle A_, P_;  // the operator (when not P's matrix) and the preconditioner's matrix
  KspHandle ksp_;
  const CsrMatrix* preconditioned_ = nullptr;  // the local matrix P was copied from
  bool havePreconditioner_ = false;
  KrylovMethod current_ = KrylovMethod::Cg;
  std::string cgType_;  // the KSP type of symmetric solves (KSPCG unless the options say otherwise)
  PetscReal abstol_ = 0.0, dtol_ = 0.0;
  PetscInt maxIts_ = 0;
};

}  // namespace thermal
