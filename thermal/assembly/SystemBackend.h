#pragma once
// The linear algebra a heat solver runs on: the preconditioner, the Krylov
// solves and the sums over the solved system. The solvers assemble their
// local system (every row of the local mesh's free nodes, in compressed
// rows); the back end solves it. The serial back end solves the whole
// system in this process; the distributed one (thermal/petsc) solves the
// system the processes share, each giving the rows of its local system
// that it owns, and keeps the other local rows (the halo's) current.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "linalg/CsrMatrix.h"
#include "linalg/Krylov.h"

namespace thermal {

struct AmgOptions;
struct SystemLayout;

struct SolverSettings {
  double rtol = 1e-10;  // ||b - A x|| <= rtol ||b|| ends a linear solve
  enum class Method { Amg, Cg, Jacobi } method = Method::Amg;
  int maxIter = 2000;  // iteration limit of each linear solve
};

enum class KrylovMethod { Cg, BiCgStab };

// A term of an operator applied without a matrix: y += E x over the local
// rows, x current on every local row. Called on every process at once.
using AddProduct = std::function<void(const std::vector<double>& x, std::vector<double>& y)>;

class SystemBackend {
public:
  virtual ~SystemBackend() = default;

  // Called once with the layout of the local system, before any solve.
  virtual void bind(const SystemLayout& layout) = 0;
  // Whether the whole system has no unknowns (A: the local system).
  virtual bool empty(const CsrMatrix& A) const = 0;

  // A preconditioner for A's current values; A stays alive and unchanged
  // while it is used.
  virtual void buildPreconditioner(const CsrMatrix& A) = 0;
  virtual void releasePreconditioner() = 0;
  virtual bool hasPreconditioner() const = 0;
  virtual std::size_t preconditionerBytes() const = 0;

  // A x = b by the method from the guess x, with the last preconditioner
  // built; on return every local row of x is current.
  virtual SolveResult solve(const CsrMatrix& A, const std::vector<double>& b, std::vector<double>& x,
                            KrylovMethod method, const SolveOptions& options) = 0;

  // (A + E) x = b by right-preconditioned BiCGStab from the guess x, with
  // E applied by add and the last preconditioner built; on return every
  // local row of x is current.
  virtual SolveResult solveWithProduct(const CsrMatrix& A, const AddProduct& add, const std::vector<double>& b,
                                       std::vector<double>& x, const SolveOptions& options) = 0;

  // Every process's values on every process, one after the other in the
  // processes' order (one process: its own).
  virtual std::vector<double> gather(const std::vector<double>& mine) const = 0;
  virtual std::vector<std::vector<char>> gatherBytes(const std::vector<char>& mine) const = 0;

  // Sums over the processes: the 2-norm of a vector over the system's
  // rows (each counted once), and of values each process has for its share.
  virtual double norm2(const std::vector<double>& v) const = 0;
  virtual double sum(double value) const = 0;
  virtual void sum(std::vector<double>& values) const = 0;
  virtual bool any(bool value) const = 0;
  virtual bool all(bool value) const = 0;
};

// The whole system in this process: CG or BiCGStab with the method's
// preconditioner (AMG, Jacobi or none).
// dimension: the mesh's, which sets the multigrid's strength threshold.
std::unique_ptr<SystemBackend> makeSerialBackend(SolverSettings::Method method, int dimension);

// The multigrid options the serial back end uses on a mesh of this dimension.
AmgOptions amgOptionsFor(int dimension);

}  // namespace thermal
