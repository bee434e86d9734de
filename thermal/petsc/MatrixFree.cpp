#include "petsc/MatrixFree.h"

namespace thermal {
namespace {

// The counts and starts of every rank's part of an Allgatherv.
std::vector<int> countsOf(MPI_Comm comm, std::size_t mine, std::vector<int>& starts) {
  int size = 1;
  MPI_Comm_size(comm, &size);
  const int n = static_cast<int>(mine);
  std::vector<int> counts(static_cast<std::size_t>(size));
  MPI_Allgather(&n, 1, MPI_INT, counts.data(), 1, MPI_INT, comm);
  starts.assign(counts.size(), 0);
  for (std::size_t r = 1; r < counts.size(); ++r) starts[r] = starts[r - 1] + counts[r - 1];
  return counts;
}

}  // namespace

std::vector<double> gatherValues(MPI_Comm comm, const std::vector<double>& mine) {
  std::vector<int> starts;
  const std::vector<int> counts = countsOf(comm, mine.size(), starts);
  std::vector<double> all(static_cast<std::size_t>(starts.back() + counts.back()));
  MPI_Allgatherv(mine.data(), static_cast<int>(mine.size()), MPI_DOUBLE, all.data(), counts.data(), starts.data(),
                 MPI_DOUBLE, comm);
  return all;
}

std::vector<std::vector<char>> gatherByteLists(MPI_Comm comm, const std::vector<char>& mine) {
  std::vector<int> starts;
  const std::vector<int> counts = countsOf(comm, mine.size(), starts);
  std::vector<char> all(static_cast<std::size_t>(starts.back() + counts.back()));
  MPI_Allgatherv(mine.data(), static_cast<int>(mine.size()), MPI_CHAR, all.data(), counts.data(), starts.data(),
                 MPI_CHAR, comm);
  std::vector<std::vector<char>> lists;
  for (std::size_t r = 0; r < counts.size(); ++r)
    lists.emplace_back(all.begin() + starts[r], all.begin() + starts[r] + counts[r]);
  return lists;
}

ProductOperator::ProductOperator(Mat M, Vec ghosted, const std::vector<PetscInt>& place,
                                 const std::vector<std::int32_t>& ownedRows, const AddProduct& add)
    : M_(M), place_(place), ownedRows_(ownedRows), add_(add), x_(place.size()), y_(place.size()) {
  check(VecDuplicate(ghosted, ghosted_.out()));
  MPI_Comm comm = MPI_COMM_NULL;
  check(PetscObjectGetComm(reinterpret_cast<PetscObject>(M), &comm));
  PetscInt rows = 0, columns = 0, globalRows = 0, globalColumns = 0;
  check(MatGetLocalSize(M, &rows, &columns));
  check(MatGetSize(M, &globalRows, &globalColumns));
  check(MatCreateShell(comm, rows, columns, globalRows, globalColumns, this, shell_.out()));
  check(MatShellSetOperation(shell_, MATOP_MULT, reinterpret_cast<void (*)(void)>(&ProductOperator::multiply)));
}

PetscErrorCode ProductOperator::multiply(Mat shell, Vec x, Vec y) {
  ProductOperator* self = nullptr;
  PetscErrorCode code = MatShellGetContext(shell, &self);
  if (code != 0) return code;
  try {
    self->apply(x, y);
  } catch (...) {
    self->failure_ = std::current_exception();
    return PETSC_ERR_LIB;
  }
  return 0;
}

// y = M x, then E x over the local rows (x's halo rows from their owners)
// added to the owned rows.
void ProductOperator::apply(Vec x, Vec y) {
  check(MatMult(M_, x, y));
  check(VecCopy(x, ghosted_));
  check(VecGhostUpdateBegin(ghosted_, INSERT_VALUES, SCATTER_FORWARD));
  check(VecGhostUpdateEnd(ghosted_, INSERT_VALUES, SCATTER_FORWARD));
  Vec local = nullptr;
  check(VecGhostGetLocalForm(ghosted_, &local));
  const PetscScalar* values = nullptr;
  check(VecGetArrayRead(local, &values));
  for (std::size_t r = 0; r < x_.size(); ++r) x_[r] = values[place_[r]];
  check(VecRestoreArrayRead(local, &values));
  check(VecGhostRestoreLocalForm(ghosted_, &local));
  y_.assign(y_.size(), 0.0);
  add_(x_, y_);
  PetscScalar* out = nullptr;
  check(VecGetArray(y, &out));
  for (const std::int32_t r : ownedRows_) out[place_[static_cast<std::size_t>(r)]] += y_[static_cast<std::size_t>(r)];
  check(VecRestoreArray(y, &out));
}

void ProductOperator::rethrow() const {
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace thermal
