#ifndef SOLVER_H
#define SOLVER_H

#include <cstddef>
#include <vector>

#include "FeModel.h"

// Base of the solver family: a member-wise copy of the model record (it
// shares the caller's arrays and owns none of them) and the one operation.
class Solver {
public:
  FeModel fem;

  explicit Solver(FeModel fem);

  // Runs the computation; returns the iteration count of the last linear
  // solve.
  virtual int solve() = 0;

protected:
  // Not virtual: solvers are never destroyed through a base pointer, and the
  // protected destructor makes sure they cannot be.
  ~Solver() = default;
};

// Heat conduction: owns the global matrix (MAX_NNZ slots per row), the nodal
// temperatures and the right-hand side, one equation per node (tag t is
// equation t - 1).
//
// Matrix layout: before assembly, row i owns slots i * MAX_NNZ to
// i * MAX_NNZ + MAX_NNZ - 1 of ncol and A, -1 in ncol marking a free slot.
// After assembleGAM the arrays hold compact CSR rows with strictly
// ascending columns; the slots beyond nrow[neq] hold -1 and 0.0.
// A comes from calloc, so the slots that assembly never writes take no
// resident memory.
class SolverHeat : public Solver {
public:
  int neq;       // number of equations: fem.N
  int* nrow;     // neq + 1 row pointers
  int* ncol;     // neq * MAX_NNZ column indices
  double* A;     // neq * MAX_NNZ values
  double* temp;  // neq nodal temperatures (solution and previous step)
  double* b;     // neq right-hand side entries

  explicit SolverHeat(FeModel fem);
  ~SolverHeat();
  SolverHeat(const SolverHeat&) = delete;
  SolverHeat& operator=(const SolverHeat&) = delete;

  // Assembles once, then makes one steady solve or fem.steps implicit time
  // steps (dt K + M) T_new = M T_old + F; returns the pcg count of the last
  // solve, 0 when none ran. Throws InputError when a matrix row would need
  // more than MAX_NNZ columns. On return the arrays hold the constrained
  // system with a free tail.
  int solve() override;

  // One solve of A temp = b by pcg from the current temp; returns pcg's
  // pass count. When localityCopyFits, it orders the rows by reverse
  // Cuthill-McKee, copies the matrix in that order into the spare slots
  // beyond nrow[neq], solves there with pcgOrdered (pcg's iterates, text
  // and count bit for bit, with closer memory accesses) and frees the
  // slots again; otherwise it runs pcg on the arrays themselves.
  int solveLinearSystem();

  // Whether the locality-ordered copy of a matrix with nnz entries fits in
  // the spare slots of neq rows: nnz columns, neq + 1 row pointers and nnz
  // values beyond the matrix itself.
  static bool localityCopyFits(std::size_t nnz, int neq);

  // Number of linear solves that ran on the locality-ordered copy.
  int localityOrderedSolves() const { return orderedSolves; }

  // Global matrix K (steady) or dt K + M (transient) in compact CSR form.
  // Throws InputError, naming the mesh file and the node, when a node is
  // coupled to more than MAX_NNZ - 1 other nodes.
  void assembleGAM();

  // b = heat-flux load of the boundary groups + the (zero) source term +
  // M temp, the capacity term of the current temperatures.
  void assembleGRHSV();

  // Penalty rows: for the first node of every boundary element in a
  // prescribed-temperature group, diagonal = LARGE_NUM and
  // b = value * LARGE_NUM.
  void dirichletBC();

  // Writes temp over the domain elements as the Gmsh view "Temperature" to
  // "output.pos" in the working directory; a file that cannot be written is
  // reported on standard error.
  void writeResults();

  // The solver's own nodal temperatures (neq entries); ownership is kept.
  double* getTemperature();

private:
  // Leading slots of ncol and A that assembly has written; every slot from
  // here on holds -1 and 0.0. Lets assembleGAM start from the free layout
  // whatever ran before, a failed assembly included.
  std::size_t usedSlots;

  int orderedSolves;  // linear solves on the locality-ordered copy

  void resetLayout();
  void buildRowStructure();
  void addElementMatrices();
  [[noreturn]] void throwRowCapacityError(const std::vector<std::size_t>& first,
                                          const std::vector<int>& elems) const;
};

// Skeleton for a flow solver: storage for velocity and pressure; solve does
// no work.
class SolverFluid : public Solver {
public:
  int neq;
  int* nrow;
  int* ncol;
  double* A;
  double* u_vel;
  double* v_vel;
  double* w_vel;
  double* pres;
  double* b;

  explicit SolverFluid(FeModel fem);
  ~SolverFluid();
  SolverFluid(const SolverFluid&) = delete;
  SolverFluid& operator=(const SolverFluid&) = delete;

  // Changes nothing; returns 0.
  int solve() override;

  double* getUVelocity();
  double* getVVelocity();
  double* getWVelocity();
  double* getPressure();
};

#endif
