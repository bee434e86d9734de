#include "petsc/Collective.h"

#include <new>
#include <stdexcept>

#include "core/Error.h"

namespace thermal {

RankOutcome outcomeOfCurrentException(int rank) {
  try {
    throw;
  } catch (const InputError& e) {
    return {EXIT_BAD_INPUT, e.what()};
  } catch (const SolveError& e) {
    return {EXIT_NOT_CONVERGED, e.what()};
  } catch (const std::bad_alloc&) {
    return {EXIT_BAD_INPUT, "out of memory on rank " + std::to_string(rank) +
                                "; the problem needs more processes or more memory per process"};
  } catch (const std::exception& e) {
    return {EXIT_BAD_INPUT, e.what()};
  } catch (...) {
    return {EXIT_BAD_INPUT, "unknown failure on rank " + std::to_string(rank)};
  }
}

void agree(MPI_Comm comm, const RankOutcome& outcome) {
  int rank = 0, size = 1;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm_size(comm, &size);
  // 1. The lowest rank that failed (size when none did).
  const int mine = outcome.status != 0 ? rank : size;
  int first = size;
  MPI_Allreduce(&mine, &first, 1, MPI_INT, MPI_MIN, comm);
  if (first == size) return;
  // 2. Its status and message, to every rank.
  int header[2] = {outcome.status, static_cast<int>(outcome.message.size())};
  MPI_Bcast(header, 2, MPI_INT, first, comm);
  std::string message = rank == first ? outcome.message : std::string(static_cast<std::size_t>(header[1]), ' ');
  MPI_Bcast(message.data(), header[1], MPI_CHAR, first, comm);
  throw RankFailure(header[0], message);
}

}  // namespace thermal
