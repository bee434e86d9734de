#ifndef PCG_H
#define PCG_H

namespace linalg {

// Conjugate gradient solvers for a symmetric positive definite CSR system
// A x = b with the identity preconditioner.
//   x:        on entry the initial guess, on return the approximate solution
//   tol:      absolute bound on the Euclidean norm of b - A x
//   max_iter: the most passes to make
// Each true-residual check prints "error: " and the norm on standard output,
// one flushed line per check; nothing else is printed.
// Returns the number of passes made: 1 when the initial guess is accepted
// (initial norm below tol), 0 when no pass is made (max_iter <= 0, or an
// initial norm equal to tol or NaN). A pass that finds the residual's
// squared norm exactly zero ends the loop uncounted and leaves x as it is.
// Both solvers produce bit-identical iterates; they differ in when they
// check the true residual, and so in what they print and return.

// True residual checked every 100 passes (after passes 100, 200, ...), so a
// converged run returns 101, 201, ...
int pcg(const int* r, const int* c, const double* v, double* x, const double* b,
        const int n, const double tol, const int max_iter);

// Textbook layout; true residual checked in every pass but the first.
int pcg2(const int* r, const int* c, const double* v, double* x, const double* b,
         const int n, const double tol, const int max_iter);

// pcg on a matrix stored in a locality order (see Locality.h): stored row k
// is equation old[k], its entries in that equation's order, its columns
// positions (pos[equation] = position). x and b are in equation order. The
// vectors are kept by position inside, and every row product and every dot
// product adds the same terms in the same order as pcg on the unpermuted
// matrix, so x, the printed lines and the result are pcg's bit for bit.
int pcgOrdered(const int* r, const int* c, const double* v, const int* old,
               const int* pos, double* x, const double* b, const int n,
               const double tol, const int max_iter);

}  // namespace linalg

#endif
