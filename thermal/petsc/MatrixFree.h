#pragma once
// What the distributed back end needs for a term applied without a matrix
// (radiation between surfaces): the gathers of values every process holds
// a part of, and a PETSc operator that adds such a term to a matrix.

#include <mpi.h>
#include <petscksp.h>

#include <cstdint>
#include <exception>
#include <vector>

#include "assembly/SystemBackend.h"
#include "petsc/PetscHandle.h"

namespace thermal {

// Every rank's values, one after the other in rank order, on every rank.
std::vector<double> gatherValues(MPI_Comm comm, const std::vector<double>& mine);
std::vector<std::vector<char>> gatherByteLists(MPI_Comm comm, const std::vector<char>& mine);

// A MatShell of M + E: M a matrix of the rank rows, E given by add on the
// local rows of the local system. ghosted: a vector of M's row layout with
// the halo rows as ghosts (the operator works in a copy of it); place: per local row its place in ghosted's
// local form; ownedRows: the local rows this rank owns.
class ProductOperator {
public:
  ProductOperator(Mat M, Vec ghosted, const std::vector<PetscInt>& place, const std::vector<std::int32_t>& ownedRows,
                  const AddProduct& add);
  ProductOperator(const ProductOperator&) = delete;
  ProductOperator& operator=(const ProductOperator&) = delete;

  Mat get() const { return shell_; }
  // Throws what a product threw, if one did (PETSc saw only an error code).
  void rethrow() const;

private:
  static PetscErrorCode multiply(Mat shell, Vec x, Vec y);
  void apply(Vec x, Vec y);

  Mat M_;
  VecHandle ghosted_;
  const std::vector<PetscInt>& place_;
  const std::vector<std::int32_t>& ownedRows_;
  const AddProduct& add_;
  std::vector<double> x_, y_;  // local rows
  std::exception_ptr failure_;
  MatHandle shell_;
};

}  // namespace thermal
