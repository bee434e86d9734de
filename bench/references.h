#ifndef REFERENCES_H
#define REFERENCES_H

#include <string>

// Machine limits and reference libraries that the project's timings are
// set beside. Matrices are square CSR arrays of order n (r: n + 1 row
// pointers, c: column indices, v: values), as the solvers take them.

// Best rate of a[i] = b[i] + s * c[i] over arrays far larger than the
// caches, on one thread, counting 24 bytes per element (two reads, one
// write). Bytes per second.
double triadBytesPerSecond(int repeats);

// Bytes one pass of pcg moves when each of its steps is a sweep of its own:
// the matrix (values, column indices, row pointers) once for A p, and every
// vector read and written by the pass, its three dot products included.
double pcgPassBytes(int n, long nnz);

// Sequential read of a whole file with read(2) in 1 MiB blocks, median of
// repeats. Bytes per second.
double sequentialReadBytesPerSecond(const std::string& path, int repeats);

// Seconds per pass of Eigen's ConjugateGradient with the identity
// preconditioner on the CSR matrix and right-hand side b: the median, over
// repeats, of the time difference between a run capped at k2 passes and one
// capped at k1, divided by k2 - k1.
double eigenCgPassSeconds(const int* r, const int* c, const double* v,
                          const double* b, int n, int k1, int k2, int repeats);

struct BoomerTimes {
  double setup = 0.0;  // median seconds of BoomerAMGSetup
  double cycle = 0.0;  // median seconds of one V-cycle (BoomerAMGSolve, 1 pass)
};

// hypre's BoomerAMG in one process on the CSR matrix, with strength
// threshold theta. classical = true asks for Ruge-Stueben coarsening with
// classical interpolation and Gauss-Seidel smoothing (the method amg
// follows); false keeps hypre's defaults apart from theta. Needs MPI to be
// initialised (see BoomerSession).
BoomerTimes boomerAmgTimes(const int* r, const int* c, const double* v,
                           const double* b, int n, double theta, bool classical,
                           int repeats);

// MPI and hypre initialisation for the lifetime of the object.
class BoomerSession {
public:
  BoomerSession(int* argc, char*** argv);
  ~BoomerSession();
  BoomerSession(const BoomerSession&) = delete;
  BoomerSession& operator=(const BoomerSession&) = delete;
};

#endif
