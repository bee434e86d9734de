#pragma once
// The heat solver of the serial program (assembly/HeatSolver.h) on a
// distributed mesh, with PETSc's matrices and solvers:
//   steady:    K T = F, the prescribed values lifted: b = F - K_fd g;
//   transient: (M/dt + theta K) T^{n+1} = (M/dt - (1-theta) K) T^n
//                                         + theta F^{n+1} + (1-theta) F^n,
// K holding conduction and convection, F the source, flux and convection
// loads, only the free nodes solved for. Each rank assembles the rows of
// its owned free nodes from its own and halo elements (the element
// integrals of assembly/ElementIntegrals.h), into MPIAIJ matrices
// preallocated exactly from the local elements.
//
// Solver: conjugate gradients (KSPCG) to ||b - A x|| <= rtol ||b||, with
// BoomerAMG (PCHYPRE) for amg, no preconditioner for cg, PCJACOBI for
// jacobi; PETSc options (-pc_type gamg, -ksp_monitor, ...) override.

#include <mpi.h>

#include <string>
#include <vector>

#include "assembly/ElementIntegrals.h"
#include "assembly/HeatProblem.h"
#include "assembly/HeatSolver.h"
#include "petsc/PetscHandle.h"
#include "petsc/RankDofs.h"
#include "petsc/RankMesh.h"

namespace thermal {

struct PetscSolverSettings {
  double rtol = 1e-10;
  std::string method = "amg";  // amg, cg or jacobi
  int maxIter = 2000;
};

// What a matrix holds, for the log and the tests.
struct MatrixStats {
  std::string name;     // "A", "A_fd" or "C"
  double nonzeros = 0;  // stored entries of the whole matrix
  double allocated = 0; // entries preallocated
  double mallocs = 0;   // allocations during assembly, summed over ranks (0: exact preallocation)
};

class PetscHeatSolver {
public:
  // problem: the model bound to part's local mesh (its checks passed on
  // every rank). Numbers the unknowns and makes the matrices and the
  // solver; throws InputError on every rank, as the serial solver does, for
  // a steady problem with neither a prescribed temperature nor convection
  // anywhere and a transient one without dt > 0. Collective.
  PetscHeatSolver(MPI_Comm comm, const RankMesh& part, const HeatProblem& problem,
                  const PetscSolverSettings& settings);

  // The field at t = 0: initialTemp, the prescribed values at t = 0.
  void setInitialField();
  // Collective; throw SolveError (on every rank) when the solve fails.
  StepReport solveSteady();
  StepReport advance(int step);

  // The current field at every local node (owned, then the others).
  std::vector<double> localField() const;
  // -k grad T at the centre of each own cell (3 values per cell), k at
  // time t; T: localField().
  std::vector<double> ownCellHeatFlux(const std::vector<double>& T, double t) const;

  PhaseTimes times() const { return times_; }
  // The solved matrix, its coupling to the prescribed nodes and the
  // transient right-hand side matrix, once assembled; collective.
  std::vector<MatrixStats> matrixStats() const;
  std::string preconditionerName() const;
  const RankDofs& dofs() const { return dofs_; }
  const HeatProblem& problem() const { return problem_; }

private:
  void createVectors();
  void createMatrices(bool transient);
  void assembleMatrices(const MatrixTerms& lhs, const MatrixTerms* rhs);
  void assembleLoads(double t, Vec F);
  void setFixedValues(double t);
  void createSolver();
  void solve(StepReport& report, const std::string& what);
  void loadsForStep(double t0, double t1);

  MPI_Comm comm_;
  const RankMesh& part_;
  const Model& model_;
  PetscSolverSettings settings_;
  PhaseTimes times_;
  const HeatProblem& problem_;
  RankDofs dofs_;
  ReferenceTables tables_;

  // Per local node: the global row when owned and free, else -1 (rows of
  // MatSetValues); the global row of any free node (columns of A); the
  // global node number of any node in the system (columns of C) or of a
  // prescribed node (columns of A_fd), else -1.
  std::vector<PetscInt> ownedRow_, freeColumn_, nodeColumn_, fixedColumn_;

  VecHandle T_;        // the field, node layout, with ghosts
  VecHandle x_, b_;    // unknowns and right-hand side, row layout
  VecHandle loads_, oldLoads_;
  MatHandle A_;        // the solved matrix, free rows and columns
  MatHandle Afd_;      // A's coupling of the free rows to the prescribed nodes
  MatHandle C_;        // transient: M/dt - (1-theta) K, free rows, all columns
  KspHandle ksp_;

  bool matrixReady_ = false;
  bool haveFixed_ = false;
  double fixedTime_ = -1.0;
  bool haveLoads_ = false;
  double loadsTime_ = 0.0;
};

}  // namespace thermal
