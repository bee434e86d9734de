/*
 * Solves the finite-element heat equation across MPI ranks with PETSc, either for the steady state
 * or one theta-scheme time step at a time. The constructor builds the node-to-row and
 * node-to-column maps first, because preallocation and assembly both read them. A solve assembles
 * the matrices if needed, forms b_ from the loads and the prescribed values, then takes its
 * starting guess from T_ and writes the result back there. T_ thus carries the state between
 * steps: setInitialField must fill it before the first advance, and steps must follow in order.
 * Creating, assembling and solving are collective, so a branch around them must go the same way on
 * all ranks.
 */
#include "petsc/PetscHeatSolver.h"

#include <cstdio>
#include <limits>

#include "core/Error.h"
#include "core/PhaseClock.h"
#include "fem/FieldAtPoint.h"
#include "mesh/Mesh.h"

namespace thermal {
namespace {

// Six significant digits, with an exponent where needed: a tolerance of 1e-10 prints as "1e-10",
// where std::to_string would give "0.000000".
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

// Narrows a 64-bit count or global number to PETSc's index type and throws instead of wrapping.
// With 64-bit PETSc indices the test cannot fire. Negative markers such as -1 would pass
// unchanged.
PetscInt petscIndex(std::int64_t i) {
  if (i > std::numeric_limits<PetscInt>::max())
    throw InputError("the mesh has more nodes than this PETSc build's 32-bit indices number; use a PETSc "
                     "configured --with-64-bit-indices");
  return static_cast<PetscInt>(i);
}

// Collective: every rank of comm must call it, and all receive the same total, so a decision based
// on it is the same everywhere.
std::int64_t sumOver(MPI_Comm comm, std::int64_t v) {
  std::int64_t total = 0;
  MPI_Allreduce(&v, &total, 1, MPI_INT64_T, MPI_SUM, comm);
  return total;
}

// An element matrix in the dense row-major form MatSetValues takes.
struct DenseBlock {
  int n = 0;
  PetscScalar a[kMaxElementNodes * kMaxElementNodes];

  // Packs with stride n, not kMaxElementNodes, because MatSetValues reads n*n contiguous values.
  // For n = 4, entry (1,2) lands at a[6].
  void set(const LocalMatrix& m) {
    n = m.n;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) a[i * n + j] = m.a[i][j];
  }
};

// The columns of an element's nodes in one of the per-node column maps.
void columnsOf(const std::vector<PetscInt>& map, const std::int32_t* v, int n, PetscInt* out) {
  // An entry of -1 is copied through on purpose: MatSetValues ignores negative rows and columns,
  // which is how nodes outside a matrix drop out of it.
  for (int k = 0; k < n; ++k) out[k] = map[static_cast<std::size_t>(v[k])];
}

// False means that MatSetValues would store nothing for these indices, so the caller can skip the
// work.
bool anyColumn(const PetscInt* c, int n) {
  for (int k = 0; k < n; ++k)
    if (c[k] >= 0) return true;
  return false;
}

// The owned free rows as CSR over the elements (cells, then convection
// pieces numbered after the cells) that hold them.
struct RowElements {
  // The elements of row r are element[start[r]] up to, but not including, element[start[r + 1]];
  // start has one entry more than there are rows.
  std::vector<std::int64_t> start;
  std::vector<std::int64_t> element;
};

// Inverts the element-to-node lists in two sweeps over the same visit: one counts, one fills. Both
// must see the same elements in the same order, or the second would write past a row's range.
// ownRow gives a row index local to this rank, negative for nodes that have no row here.
RowElements rowElements(const Mesh& mesh, const std::vector<std::int32_t>& ownRow, std::int64_t rows,
                        const std::vector<std::int32_t>& convectionPieces) {
  RowElements re;
  re.start.assign(static_cast<std::size_t>(rows) + 1, 0);
  auto visit = [&](auto body) {
    for (std::size_t e = 0; e < mesh.cells.size(); ++e) {
      const std::int32_t* v = mesh.cells.nodesOf(e);
      for (int k = 0, n = mesh.cells.nodeCount(e); k < n; ++k) body(v[k], static_cast<std::int64_t>(e));
    }
    for (const std::int32_t p : convectionPieces) {
      const std::int32_t* v = mesh.pieces.nodesOf(static_cast<std::size_t>(p));
      for (int k = 0, n = mesh.pieces.nodeCount(static_cast<std::size_t>(p)); k < n; ++k)
        body(v[k], static_cast<std::int64_t>(mesh.cells.size()) + p);
    }
  };
  // pass 1: count
  visit([&](std::int32_t v, std::int64_t) {
    const std::int32_t r = ownRow[static_cast<std::size_t>(v)];
    // Counting one slot to the right lets the running sum turn counts into starts in place: counts
    // 2, 1, 3 are held as 0, 2, 1, 3 and become 0, 2, 3, 6.
    if (r >= 0) ++re.start[static_cast<std::size_t>(r) + 1];
  });
  // pass 2: prefix sum
  for (std::size_t r = 0; r < static_cast<std::size_t>(rows); ++r) re.start[r + 1] += re.start[r];
  // pass 3: fill
  re.element.resize(static_cast<std::size_t>(re.start.back()));
  // A moving copy of the starts marks the next free slot of each row, so start itself stays intact
  // for the readers.
  std::vector<std::int64_t> fill(re.start.begin(), re.start.end() - 1);
  visit([&](std::int32_t v, std::int64_t e) {
    const std::int32_t r = ownRow[static_cast<std::size_t>(v)];
    if (r >= 0) re.element[static_cast<std::size_t>(fill[static_cast<std::size_t>(r)]++)] = e;
  });
  return re;
}

// Diagonal- and off-diagonal-block lengths of the owned rows of one matrix.
struct RowLengths {
  // PETSc preallocates a parallel matrix in two parts: columns that belong to this rank (diag) and
  // columns that belong to others (off).
  std::vector<PetscInt> diag, off;
  explicit RowLengths(std::int64_t rows) : diag(static_cast<std::size_t>(rows), 0), off(static_cast<std::size_t>(rows), 0) {}
};

MatHandle createMatrix(MPI_Comm comm, std::int64_t rows, std::int64_t globalRows, std::int64_t cols,
                       std::int64_t globalCols, const RowLengths& lengths) {
  MatHandle M;
  check(MatCreate(comm, M.out()));
  check(MatSetSizes(M, petscIndex(rows), petscIndex(cols), petscIndex(globalRows), petscIndex(globalCols)));
  check(MatSetType(M, MATAIJ));
  // Only the call that matches the actual type takes effect: MATAIJ becomes a sequential matrix on
  // one process and an MPI one on several. The other call is ignored, so both can be made
  // unconditionally.
  check(MatSeqAIJSetPreallocation(M, 0, lengths.diag.data()));
  check(MatMPIAIJSetPreallocation(M, 0, lengths.diag.data(), 0, lengths.off.data()));
  // An entry beyond the preallocated room becomes an error instead of a slow reallocation, so the
  // counts in createMatrices must cover all that assembleMatrices inserts.
  check(MatSetOption(M, MAT_NEW_NONZERO_ALLOCATION_ERR, PETSC_TRUE));
  // Promises that no rank inserts into another rank's rows, which spares assembly the exchange. It
  // holds because ownedRow_ is -1 for nodes this rank does not own; inserting through other row
  // numbers would break it.
  check(MatSetOption(M, MAT_NO_OFF_PROC_ENTRIES, PETSC_TRUE));
  return M;
}

// Puts name = value into PETSc's options unless the command line (or
// PETSC_OPTIONS) gives name.
void defaultOption(const char* name, const char* value) {
  // Only sets the options database, so it has an effect only if called before KSPSetFromOptions
  // reads it.
  PetscBool given = PETSC_FALSE;
  check(PetscOptionsHasName(nullptr, nullptr, name, &given));
  if (!given) check(PetscOptionsSetValue(nullptr, name, value));
}

// Answers for this rank alone; the constructor sums the answers before it decides anything.
bool hasLocalConvection(const HeatProblem& problem) {
  for (const ConditionPieces& cp : problem.convection())
    if (!cp.pieces.empty()) return true;
  return false;
}

}  // namespace

PetscHeatSolver::PetscHeatSolver(MPI_Comm comm, const RankMesh& part, const HeatProblem& problem,
                                 const PetscSolverSettings& settings)
    : comm_(comm), part_(part), model_(problem.model()), settings_(settings), problem_(problem),
      dofs_(numberDofs(comm, part, problem)) {
  const double start = secondsNow();
  const Model& model = model_;
  // With four ranks of which one holds a convection piece the sum is 1 on all four, so either all
  // throw below or none does. A local test would leave some ranks waiting in collective calls.
  const std::int64_t convection = sumOver(comm, hasLocalConvection(problem_) ? 1 : 0);
  if (!model.transient && dofs_.globalFixed == 0 && convection == 0)
    throw InputError(model.file, 0,
                     "a steady problem needs a prescribed temperature (dirichletGrps) or convection "
                     "(convectionGrps) on some boundary group: without either its temperature is not unique");
  if (model.transient && !(model.dt > 0.0))
    throw InputError(model.file, 0, "a transient problem needs a positive time step dt");

  // Per-node rows and columns.
  const std::size_t n = part.mesh.nodeCount();
  // The -1 default means "not in this matrix". ownedRow_ and freeColumn_ hold global numbers for
  // MatSetValues, unlike dofs_.ownRow, whose rank-local rows index arrays directly.
  ownedRow_.assign(n, -1);
  freeColumn_.assign(n, -1);
  nodeColumn_.assign(n, -1);
  fixedColumn_.assign(n, -1);
  for (std::size_t i = 0; i < n; ++i) {
    const bool free = dofs_.dof[i] >= 0, fixed = dofs_.fixed[i] >= 0;
    if (free) freeColumn_[i] = petscIndex(dofs_.dof[i]);
    if (free && i < part.ownNodes) ownedRow_[i] = freeColumn_[i];
    // A node that is neither free nor prescribed keeps -1 in all four maps and so never enters a
    // matrix.
    if (free || fixed) nodeColumn_[i] = petscIndex(part.nodeGlobal[i]);
    if (fixed) fixedColumn_[i] = petscIndex(part.nodeGlobal[i]);
  }
  createVectors();
  createMatrices(model.transient);
  createSolver();
  times_.setup += secondsNow() - start;
}

// Two layouts are in use: T_ has one entry per node, matching the columns of Afd_ and C_, while
// the others have one per free node, matching the rows. Products with Afd_ or C_ therefore take T_
// and yield a vector shaped like b_.
void PetscHeatSolver::createVectors() {
  const std::size_t ghosts = part_.mesh.nodeCount() - part_.ownNodes;
  std::vector<PetscInt> ghostNodes(ghosts);
  // Ghosts are listed in local node order, so the local form of T_ (owned entries, then ghosts)
  // lines up with the mesh's node numbering, as localField relies on.
  for (std::size_t k = 0; k < ghosts; ++k) ghostNodes[k] = petscIndex(part_.nodeGlobal[part_.ownNodes + k]);
  check(VecCreateGhost(comm_, petscIndex(static_cast<std::int64_t>(part_.ownNodes)), petscIndex(part_.globalNodes),
                       static_cast<PetscInt>(ghosts), ghostNodes.data(), T_.out()));
  check(VecCreateMPI(comm_, petscIndex(dofs_.ownDofs), petscIndex(dofs_.globalDofs), x_.out()));
  check(VecDuplicate(x_, b_.out()));
  check(VecDuplicate(x_, loads_.out()));
  check(VecDuplicate(x_, oldLoads_.out()));
}

// Exact preallocation: the columns of each owned free row are the nodes of
// the local elements at its node, counted once each.
void PetscHeatSolver::createMatrices(bool transient) {
  // Must run after the column maps are filled. It walks the same cells and convection pieces that
  // assembleMatrices inserts, and tests the same maps, so the counted pattern matches the inserted
  // one.
  const Mesh& mesh = part_.mesh;
  std::vector<std::int32_t> convectionPieces;
  for (const ConditionPieces& cp : problem_.convection())
    convectionPieces.insert(convectionPieces.end(), cp.pieces.begin(), cp.pieces.end());
  const RowElements re = rowElements(mesh, dofs_.ownRow, dofs_.ownDofs, convectionPieces);

  RowLengths a(dofs_.ownDofs), afd(dofs_.ownDofs), c(dofs_.ownDofs);
  // seen[u] is the last row that counted node u. Since r only grows, comparing with r is enough
  // and the array never needs clearing between rows; -1 matches no row.
  std::vector<std::int64_t> seen(mesh.nodeCount(), -1);
  for (std::int64_t r = 0; r < dofs_.ownDofs; ++r) {
    const std::size_t ur = static_cast<std::size_t>(r);
    for (std::int64_t j = re.start[ur], e = re.start[ur + 1]; j < e; ++j) {
      const std::int64_t el = re.element[static_cast<std::size_t>(j)];
      const bool cell = el < static_cast<std::int64_t>(mesh.cells.size());
      const ElementList& list = cell ? mesh.cells : mesh.pieces;
      const std::size_t k = static_cast<std::size_t>(cell ? el : el - static_cast<std::int64_t>(mesh.cells.size()));
      const std::int32_t* v = list.nodesOf(k);
      for (int q = 0, m = list.nodeCount(k); q < m; ++q) {
        const std::size_t u = static_cast<std::size_t>(v[q]);
        if (seen[u] == r) continue;
        seen[u] = r;
        // Owned nodes come first in the local numbering, so the position tells whether the column
        // falls in this rank's diagonal block.
        const bool local = u < part_.ownNodes;
        // Free and prescribed nodes go to different matrices, while C_ counts both. A row whose
        // elements touch 6 free and 3 prescribed nodes, all owned, gets 6 in a.diag, 3 in afd.diag
        // and 9 in c.diag.
        if (freeColumn_[u] >= 0) ++(local ? a.diag : a.off)[ur];
        if (fixedColumn_[u] >= 0) ++(local ? afd.diag : afd.off)[ur];
        if (nodeColumn_[u] >= 0) ++(local ? c.diag : c.off)[ur];
      }
    }
  }
  const std::int64_t ownNodes = static_cast<std::int64_t>(part_.ownNodes);
  A_ = createMatrix(comm_, dofs_.ownDofs, dofs_.globalDofs, dofs_.ownDofs, dofs_.globalDofs, a);
  Afd_ = createMatrix(comm_, dofs_.ownDofs, dofs_.globalDofs, ownNodes, part_.globalNodes, afd);
  // In a steady run C_ stays empty, and code that loops over the matrices has to skip it.
  if (transient) C_ = createMatrix(comm_, dofs_.ownDofs, dofs_.globalDofs, ownNodes, part_.globalNodes, c);
}

void PetscHeatSolver::createSolver() {
  check(KSPCreate(comm_, ksp_.out()));
  check(KSPSetType(ksp_, KSPCG));
  // CG would otherwise test the preconditioned residual; this makes rtol refer to b - A x itself,
  // the quantity that solve reports relative to b.
  check(KSPSetNormType(ksp_, KSP_NORM_UNPRECONDITIONED));
  // The absolute tolerance is zero so that a small right-hand side is still solved to the same
  // relative accuracy.
  check(KSPSetTolerances(ksp_, settings_.rtol, 0.0, PETSC_DEFAULT, settings_.maxIter));
  // Without this PETSc would zero x_ and lose the guess that solve copies from T_.
  check(KSPSetInitialGuessNonzero(ksp_, PETSC_TRUE));
  PC pc = nullptr;
  check(KSPGetPC(ksp_, &pc));
  if (settings_.method == "cg") {
    check(PCSetType(pc, PCNONE));
  } else if (settings_.method == "jacobi") {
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
  // Comes last so that options given by the user override the choices above and the defaults just
  // entered take effect.
  check(KSPSetFromOptions(ksp_));
}

// Asks the PC itself instead of settings_.method, so it shows the type in force after options and
// fallbacks, for example "hypre boomeramg".
std::string PetscHeatSolver::preconditionerName() const {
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

// A = lhs (free rows and columns) and A_fd (its prescribed columns); C =
// rhs over all columns when given.
void PetscHeatSolver::assembleMatrices(const MatrixTerms& lhs, const MatrixTerms* rhs) {
  PhaseClock clock(times_.assembly);
  const Mesh& mesh = part_.mesh;
  // Zeroing keeps the nonzero structure, so a matrix assembled again for a new time reuses its
  // storage. It is needed because the values below are added.
  check(MatZeroEntries(A_));
  check(MatZeroEntries(Afd_));
  if (rhs) check(MatZeroEntries(C_));
  PetscInt rows[kMaxElementNodes], free[kMaxElementNodes], fixed[kMaxElementNodes], all[kMaxElementNodes];
  ElementNodes nodes;
  LocalMatrix local;
  DenseBlock block;
  // Adds an element's matrix of the lhs terms to A and A_fd, then (when
  // wanted) that of the rhs terms to C; each maker returns false for none.
  auto add = [&](const std::int32_t* v, int n, auto lhsMatrix, auto rhsMatrix) {
    // A halo element without an owned free node contributes nothing here. One that straddles ranks
    // is computed on each rank that owns a free node of it, and each keeps only its own rows.
    columnsOf(ownedRow_, v, n, rows);
    if (!anyColumn(rows, n)) return;
    if (lhsMatrix(local)) {
      columnsOf(freeColumn_, v, n, free);
      columnsOf(fixedColumn_, v, n, fixed);
      block.set(local);
      // The same block goes to A_ and Afd_, and the negative indices select the parts. For a
      // 4-node element with nodes 0 and 1 prescribed and 2 and 3 free and owned, A_ gets rows 2, 3
      // by columns 2, 3, and Afd_ the same rows by columns 0, 1.
      check(MatSetValues(A_, n, rows, n, free, block.a, ADD_VALUES));
      if (anyColumn(fixed, n)) check(MatSetValues(Afd_, n, rows, n, fixed, block.a, ADD_VALUES));
    }
    if (rhs && rhsMatrix(local)) {
      columnsOf(nodeColumn_, v, n, all);
      block.set(local);
      check(MatSetValues(C_, n, rows, n, all, block.a, ADD_VALUES));
    }
  };
  for (std::size_t e = 0; e < mesh.cells.size(); ++e) {
    const int code = mesh.cells.code[e];
    const Material& material = problem_.materialOf(e);
    // Coordinates are gathered at most once per cell, and not at all when add returns early; the
    // two makers share the result.
    bool gathered = false;
    auto gather = [&] {
      if (!gathered) gatherNodes(mesh, mesh.cells, e, nodes);
      gathered = true;
    };
    add(
        mesh.cells.nodesOf(e), mesh.cells.nodeCount(e),
        [&](LocalMatrix& m) {
          gather();
          cellMatrix(nodes, tables_, code, material, lhs, m);
          return true;
        },
        [&](LocalMatrix& m) {
          gather();
          cellMatrix(nodes, tables_, code, material, *rhs, m);
          return true;
        });
  }
  // Convection: h N_i N_j with the stiffness factor of each side.
  const bool lhsConvection = lhs.stiffness != 0.0, rhsConvection = rhs && rhs->stiffness != 0.0;
  // With theta = 1 the right-hand factor is -(1 - 1) = -0.0, which compares equal to 0.0, so
  // convection is then left out of C_.
  if (lhsConvection || rhsConvection)
    for (const ConditionPieces& cp : problem_.convection())
      for (const std::int32_t p : cp.pieces) {
        const std::size_t piece = static_cast<std::size_t>(p);
        const ReferenceElement& ref = tables_.boundary(mesh.pieces.code[piece]);
        gatherNodes(mesh, mesh.pieces, piece, nodes);
        add(
            mesh.pieces.nodesOf(piece), mesh.pieces.nodeCount(piece),
            [&](LocalMatrix& m) {
              if (lhsConvection) convectionMatrix(nodes, ref, *cp.condition, lhs.stiffness, lhs.stiffnessTime, m);
              return lhsConvection;
            },
            [&](LocalMatrix& m) {
              if (rhsConvection) convectionMatrix(nodes, ref, *cp.condition, rhs->stiffness, rhs->stiffnessTime, m);
              return rhsConvection;
            });
      }
  // Assembly is collective, so a rank that inserted nothing must still take part. The null entry
  // stands for C_ in a steady solve.
  for (Mat M : {A_.get(), Afd_.get(), rhs ? C_.get() : nullptr}) {
    if (!M) continue;
    check(MatAssemblyBegin(M, MAT_FINAL_ASSEMBLY));
    check(MatAssemblyEnd(M, MAT_FINAL_ASSEMBLY));
  }
}

// F (owned free rows) = the source, heat flux and convection loads at t.
void PetscHeatSolver::assembleLoads(double t, Vec F) {
  PhaseClock clock(times_.assembly);
  const Mesh& mesh = part_.mesh;
  PetscScalar* f = nullptr;
  check(VecGetArray(F, &f));
  // Clears F first, so the caller may pass a vector with stale contents, as loadsForStep does
  // after its swap.
  std::fill(f, f + dofs_.ownDofs, 0.0);
  // Writes through the local array with rank-local rows. No exchange between ranks is needed,
  // since each rank integrates the halo elements at its own free nodes itself.
  auto add = [&](const LocalVector& local, const std::int32_t* v) {
    for (int i = 0; i < local.n; ++i) {
      const std::int32_t r = dofs_.ownRow[static_cast<std::size_t>(v[i])];
      if (r >= 0) f[r] += local.f[i];
    }
  };
  // Tested before the integrals to save evaluating elements whose load would be dropped entirely
  // by add.
  auto touchesOwnedRow = [&](const std::int32_t* v, int n) {
    for (int k = 0; k < n; ++k)
      if (dofs_.ownRow[static_cast<std::size_t>(v[k])] >= 0) return true;
    return false;
  };
  ElementNodes nodes;
  LocalVector local;
  if (problem_.hasSources())
    for (std::size_t e = 0; e < mesh.cells.size(); ++e) {
      const std::vector<const Source*>& sources = problem_.sourcesOf(e);
      if (sources.empty() || !touchesOwnedRow(mesh.cells.nodesOf(e), mesh.cells.nodeCount(e))) continue;
      gatherNodes(mesh, mesh.cells, e, nodes);
      cellSourceLoad(nodes, tables_.full(mesh.cells.code[e]), sources, t, local);
      add(local, mesh.cells.nodesOf(e));
    }
  auto addPieces = [&](const std::vector<ConditionPieces>& conditions, auto load) {
    for (const ConditionPieces& cp : conditions)
      for (const std::int32_t p : cp.pieces) {
        const std::size_t piece = static_cast<std::size_t>(p);
        if (!touchesOwnedRow(mesh.pieces.nodesOf(piece), mesh.pieces.nodeCount(piece))) continue;
        gatherNodes(mesh, mesh.pieces, piece, nodes);
        load(nodes, tables_.boundary(mesh.pieces.code[piece]), *cp.condition, t, local);
        add(local, mesh.pieces.nodesOf(piece));
      }
  };
  addPieces(problem_.flux(), fluxLoad);
  addPieces(problem_.convection(), convectionLoad);
  check(VecRestoreArray(F, &f));
}

// The owned prescribed entries of T = g at time t.
void PetscHeatSolver::setFixedValues(double t) {
  // Changes only owned prescribed entries; free ones stay. Ghost copies are left stale, which is
  // harmless here: MatMult fetches the remote values it needs, and localField refreshes the
  // ghosts.
  PetscScalar* T = nullptr;
  check(VecGetArray(T_, &T));
  for (std::size_t i = 0; i < part_.ownNodes; ++i) {
    const std::int32_t c = dofs_.fixed[i];
    if (c < 0) continue;
    const double* x = part_.mesh.point(i);
    T[i] = model_.dirichlet[static_cast<std::size_t>(c)].value(x[0], x[1], x[2], t);
  }
  check(VecRestoreArray(T_, &T));
  // Remembering the time lets solveSteady and advance skip the evaluation when the values already
  // stand for the time they need.
  fixedTime_ = t;
  haveFixed_ = true;
}

void PetscHeatSolver::setInitialField() {
  PetscScalar* T = nullptr;
  check(VecGetArray(T_, &T));
  for (std::size_t i = 0; i < part_.ownNodes; ++i) {
    const double* x = part_.mesh.point(i);
    T[i] = model_.initialTemp(x[0], x[1], x[2], 0.0);
  }
  check(VecRestoreArray(T_, &T));
  // Has to follow the loop, which writes initialTemp to prescribed nodes as well; here the
  // boundary values replace it.
  setFixedValues(0.0);
}

// Solves A x = b from x = T's free entries, then puts x into T.
void PetscHeatSolver::solve(StepReport& report, const std::string& what) {
  // Expects A_ set as the operator and b_ complete. If it throws SolveError, the result has not
  // been copied back, so the free entries of T_ still hold the previous field.
  PetscScalar* T = nullptr;
  PetscScalar* x = nullptr;
  check(VecGetArray(T_, &T));
  check(VecGetArray(x_, &x));
  for (std::size_t i = 0; i < part_.ownNodes; ++i)
    if (dofs_.ownRow[i] >= 0) x[dofs_.ownRow[i]] = T[i];
  check(VecRestoreArray(x_, &x));
  check(VecRestoreArray(T_, &T));

  // Tests the global count, not this rank's: a rank without free nodes must still join the
  // collective calls. With no free node anywhere, T_ is already complete.
  if (dofs_.globalDofs > 0) {
    PetscReal bnorm = 0.0;
    check(VecNorm(b_, NORM_2, &bnorm));
    // For b = 0 the solution is x = 0, and the relative residual below would divide by zero. The
    // report's iterations and residual are left untouched in this case.
    if (bnorm == 0.0) {
      check(VecSet(x_, 0.0));
    } else {
      {
        // KSPSolve would do this set-up itself; calling it first lets the preconditioner be timed
        // apart from the iterations.
        PhaseClock clock(times_.preconditioner);
        check(KSPSetUp(ksp_));
      }
      PhaseClock clock(times_.solve);
      check(KSPSolve(ksp_, b_, x_));
      KSPConvergedReason reason;
      PetscInt iterations = 0;
      PetscReal rnorm = 0.0;
      check(KSPGetConvergedReason(ksp_, &reason));
      check(KSPGetIterationNumber(ksp_, &iterations));
      check(KSPGetResidualNorm(ksp_, &rnorm));
      report.iterations = static_cast<int>(iterations);
      report.residual = rnorm / bnorm;
      // PETSc gives negative reasons for failure, and its name table is laid out to be indexed by
      // them. The reason is the same on all ranks, so all throw together.
      if (reason < 0)
        throw SolveError(what + ": the linear solve stopped at relative residual " + number(report.residual) +
                         " after " + std::to_string(iterations) + " iterations (tolerance " + number(settings_.rtol) +
                         "): PETSc reports " + KSPConvergedReasons[reason]);
    }
  }

  check(VecGetArray(T_, &T));
  check(VecGetArrayRead(x_, const_cast<const PetscScalar**>(&x)));
  for (std::size_t i = 0; i < part_.ownNodes; ++i)
    if (dofs_.ownRow[i] >= 0) T[i] = x[dofs_.ownRow[i]];
  check(VecRestoreArrayRead(x_, const_cast<const PetscScalar**>(&x)));
  check(VecRestoreArray(T_, &T));
}

// K T = F: b = F - K_fd g.
StepReport PetscHeatSolver::solveSteady() {
  const double start = secondsNow();
  StepReport report;
  // No mass term, and K with factor 1 evaluated at t = 0.
  const MatrixTerms K{0.0, 0.0, 1.0, 0.0};
  if (!matrixReady_) {
    assembleMatrices(K, nullptr);
    check(KSPSetOperators(ksp_, A_, A_));
    matrixReady_ = true;
  }
  {
    assembleLoads(0.0, b_);
    // Starts after assembleLoads, which runs its own clock on the same total.
    PhaseClock clock(times_.assembly);
    if (!haveFixed_ || fixedTime_ != 0.0) setFixedValues(0.0);
    VecHandle lift;
    check(VecDuplicate(b_, lift.out()));
    check(MatMult(Afd_, T_, lift));
    check(VecAXPY(b_, -1.0, lift));
  }
  solve(report, "steady solve");
  report.seconds = secondsNow() - start;
  return report;
}

// F^n and F^{n+1} of a step from t0 to t1 (F^{n+1} of the last step is
// this step's F^n).
void PetscHeatSolver::loadsForStep(double t0, double t1) {
  // Constant loads are assembled once into loads_ and oldLoads_ is never filled, so advance must
  // not read oldLoads_ in that case.
  if (!problem_.loadsDependOnTime()) {
    if (!haveLoads_) assembleLoads(0.0, loads_);
    haveLoads_ = true;
    return;
  }
  // The exact comparison works because step n computes t1 as n * dt and step n + 1 computes t0 as
  // the same product. After the swap oldLoads_ holds F^n without new integrals; a step out of
  // sequence assembles it afresh.
  if (haveLoads_ && loadsTime_ == t0)
    check(VecSwap(oldLoads_, loads_));
  else
    assembleLoads(t0, oldLoads_);
  assembleLoads(t1, loads_);
  loadsTime_ = t1;
  haveLoads_ = true;
}

// (M/dt + theta K) T^{n+1} = (M/dt - (1-theta) K) T^n + theta F^{n+1} + (1-theta) F^n,
// the prescribed values at t^{n+1} lifted into the right-hand side.
StepReport PetscHeatSolver::advance(int step) {
  const double start = secondsNow();
  const double dt = model_.dt, theta = model_.theta;
  const double t0 = (step - 1) * dt, t1 = step * dt;
  StepReport report;
  report.step = step;
  report.time = t1;
  const MatrixTerms lhs{1.0 / dt, t1, theta, t1};
  // M is taken at t1 on both sides so that its two terms cancel for an unchanged field, while K
  // goes with the time level it multiplies. With dt = 0.1 and theta = 0.5 the sides are 10 M + 0.5
  // K and 10 M - 0.5 K.
  const MatrixTerms rhs{1.0 / dt, t1, -(1.0 - theta), t0};

  // dt and theta are fixed for the run, so unless the coefficients vary in time one assembly, and
  // the preconditioner built from it, serves all steps.
  if (!matrixReady_ || problem_.matrixDependsOnTime()) {
    assembleMatrices(lhs, &rhs);
    check(KSPSetOperators(ksp_, A_, A_));
    matrixReady_ = true;
  }
  {
    PhaseClock clock(times_.assembly);
    // Must precede setFixedValues: T_ still holds the prescribed values of t^n here, and the next
    // lines overwrite them with those of t^{n+1}.
    check(MatMult(C_, T_, b_));  // B T^n over all columns: B_ff T^n_f + B_fd T^n_d
    if (!haveFixed_ || (problem_.fixedValuesDependOnTime() && fixedTime_ != t1)) setFixedValues(t1);
    VecHandle lift;
    check(VecDuplicate(b_, lift.out()));
    // Afd_ has entries only in prescribed columns, so the free values of T_, still those of t^n,
    // do not enter the lift.
    check(MatMult(Afd_, T_, lift));
    check(VecAXPY(b_, -1.0, lift));  // - A_fd g^{n+1}
  }
  loadsForStep(t0, t1);
  {
    PhaseClock clock(times_.assembly);
    if (!problem_.loadsDependOnTime()) {
      // Constant loads have F^n = F^{n+1}, and the weights theta and 1 - theta add up to 1.
      check(VecAXPY(b_, 1.0, loads_));
    } else {
      check(VecAXPY(b_, theta, loads_));
      check(VecAXPY(b_, 1.0 - theta, oldLoads_));
    }
  }
  solve(report, "time step " + std::to_string(step) + " (t = " + number(t1) + ")");
  report.seconds = secondsNow() - start;
  return report;
}

// Collective, because of the ghost exchange. The exchange changes only the ghost entries of T_,
// which is why a const method can do it.
std::vector<double> PetscHeatSolver::localField() const {
  check(VecGhostUpdateBegin(T_, INSERT_VALUES, SCATTER_FORWARD));
  check(VecGhostUpdateEnd(T_, INSERT_VALUES, SCATTER_FORWARD));
  Vec local = nullptr;
  check(VecGhostGetLocalForm(T_, &local));
  const PetscScalar* values = nullptr;
  check(VecGetArrayRead(local, &values));
  std::vector<double> T(values, values + part_.mesh.nodeCount());
  check(VecRestoreArrayRead(local, &values));
  check(VecGhostRestoreLocalForm(T_, &local));
  return T;
}

// T needs a value at each local node, ghosts included, since an owned cell may have nodes owned by
// other ranks.
std::vector<double> PetscHeatSolver::ownCellHeatFlux(const std::vector<double>& T, double t) const {
  const Mesh& mesh = part_.mesh;
  // Indexed directly by element code, so the codes in ELEMENT_KINDS have to stay below 16.
  std::vector<ShapeAt> centre(16);
  for (int k = 0; k < N_ELEMENT_KINDS; ++k)
    centre[static_cast<std::size_t>(ELEMENT_KINDS[k].code)] = centreShape(ELEMENT_KINDS[k]);
  std::vector<double> q(3 * part_.ownCells);
  for (std::size_t c = 0; c < part_.ownCells; ++c) {
    const FieldPoint f = fieldAt(mesh, c, centre[mesh.cells.code[c]], T);
    const double k = problem_.materialOf(c).conductivity(f.x[0], f.x[1], f.x[2], t, f.value);
    // k uses the temperature interpolated at the centre, and the minus sign points the flux from
    // hot to cold. Cell 2 fills q[6] to q[8].
    for (int d = 0; d < 3; ++d) q[3 * c + static_cast<std::size_t>(d)] = -k * f.grad[d];
  }
  return q;
}

std::vector<MatrixStats> PetscHeatSolver::matrixStats() const {
  std::vector<MatrixStats> stats;
  const std::pair<const char*, Mat> matrices[] = {{"A", A_.get()}, {"A_fd", Afd_.get()}, {"C", C_.get()}};
  for (const auto& [name, M] : matrices) {
    // Skips C_ in a steady run. The choice is the same on every rank, as the global sum below
    // requires.
    if (!M) continue;
    MatInfo info;
    check(MatGetInfo(M, MAT_GLOBAL_SUM, &info));
    stats.push_back({name, info.nz_used, info.nz_allocated, info.mallocs});
  }
  return stats;
}

}  // namespace thermal
