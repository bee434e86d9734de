#include "petsc/Collective.h"

#include <new>
#include <stdexcept>

#include "core/Error.h"
#include "core/Interruption.h"

namespace thermal {

RankOutcome outcomeOfCurrentException(int rank) {
  try {
    throw;
  } catch (const InputError& e) {
    return {EXIT_BAD_INPUT, e.what()};
  } catch (const SolveError& e) {
    return {EXIT_NOT_CONVERGED, e.what()};
  } catch (const SystemError& e) {
    return {EXIT_SYSTEM, e.what()};
  } catch (const std::bad_alloc&) {
    return {EXIT_SYSTEM, "out of memory on rank " + std::to_string(rank) +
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

void agreeOnOptions(MPI_Comm comm, const std::vector<std::string>& lines) {
  int rank = 0;
  MPI_Comm_rank(comm, &rank);
  std::string mine;
  for (const std::string& l : lines) mine += l + "\n";
  std::string first = mine;
  int length = static_cast<int>(first.size());
  MPI_Bcast(&length, 1, MPI_INT, 0, comm);
  first.resize(static_cast<std::size_t>(length));
  MPI_Bcast(first.data(), length, MPI_CHAR, 0, comm);
  RankOutcome outcome;
  std::size_t at = 0;
  for (const std::string& l : lines) {
    const std::size_t end = first.find('\n', at);
    const std::string theirs = first.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (theirs != l) {
      outcome = {EXIT_USAGE, "rank " + std::to_string(rank) + " was started with " + l + ", rank 0 with " +
                                 theirs + "; start every process with the same options"};
      break;
    }
    at = end == std::string::npos ? first.size() : end + 1;
  }
  agree(comm, outcome);
}

void stopPoint(MPI_Comm comm, const std::string& phase) {
  const int mine = interruption::stopSignal.load();
  int signal = 0;
  MPI_Allreduce(&mine, &signal, 1, MPI_INT, MPI_MAX, comm);
  if (signal == 0) return;
  throw RankFailure(stoppedStatus(signal), "stopped by " + signalName(signal) + " while " + phase +
                                              "; every output time written before is in place");
}

}  // namespace thermal
