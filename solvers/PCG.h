#ifndef PCG_H
#define PCG_H

// Conjugate gradient solvers for a symmetric positive definite CSR system
// A x = b with the identity preconditioner.
//   x:        on entry the initial guess, on return the approximate solution
//   tol:      absolute bound on the Euclidean norm of b - A x
//   max_iter: the most passes to make
// Each true-residual check prints "error: " and the norm on standard output.
// Returns the number of passes made (1 when the initial guess is accepted).

// True residual checked every 100 passes.
int pcg(const int* r, const int* c, const double* v, double* x, const double* b,
        const int n, const double tol, const int max_iter);

// Textbook layout; true residual checked in every pass but the first.
int pcg2(const int* r, const int* c, const double* v, double* x, const double* b,
         const int n, const double tol, const int max_iter);

#endif
