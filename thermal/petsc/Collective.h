#pragma once
// Failures that every rank takes together: a rank that meets bad input or a
// solve that fails must not leave the others waiting in a collective call.
// Work that may fail on some ranks only runs inside together(); afterwards
// every rank knows whether any failed, and all of them throw the same
// RankFailure, with the exit status and the message of the lowest failing
// rank.

#include <mpi.h>

#include <exception>
#include <string>

namespace thermal {

// The end of a run, the same on every rank.
struct RankFailure : std::exception {
  RankFailure(int status, std::string message) : status(status), message(std::move(message)) {}
  const char* what() const noexcept override { return message.c_str(); }

  int status;           // exit status (core/Error.h)
  std::string message;  // one line, without the program name
};

// What one rank's part of a phase came to.
struct RankOutcome {
  int status = 0;  // 0: done
  std::string message;
};

// The outcome of the exception being handled: InputError and PetscFailure
// give status 1, SolveError 3, std::bad_alloc 1 with a memory message.
RankOutcome outcomeOfCurrentException(int rank);

// Every rank calls this with its outcome; when any failed, every rank
// throws the RankFailure of the lowest failing rank.
void agree(MPI_Comm comm, const RankOutcome& outcome);

// Runs work on every rank, then agree()s on how it went. work must not
// enter a collective call that a failing rank could skip.
template <class Work>
void together(MPI_Comm comm, Work&& work) {
  RankOutcome outcome;
  try {
    work();
  } catch (const RankFailure&) {
    throw;  // already agreed inside work
  } catch (...) {
    int rank = 0;
    MPI_Comm_rank(comm, &rank);
    outcome = outcomeOfCurrentException(rank);
  }
  agree(comm, outcome);
}

}  // namespace thermal
