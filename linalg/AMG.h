#ifndef AMG_H
#define AMG_H

namespace linalg {

// Classical algebraic multigrid for a square CSR system A x = b.
//
// Every level is a CSR matrix (row pointers, column indices, values) plus a
// diagonal array. The input matrix must store a nonzero diagonal in every
// row and keep the columns of every row strictly ascending; the coarse
// matrices built here keep both properties.
//
// Sizes of one level are passed as rptr_size = rows + 1. Warnings of the
// set-up start with "ERROR: " and go to standard output; the set-up goes on
// after them.

// Limits of the hierarchy.
const int AMG_MAX_LEVELS = 11;     // matrix slots: the fine level + 10 coarse
const int AMG_MAX_STEPS = 10;      // coarsening steps, one W per step
const int AMG_MIN_COARSEN = 20;    // a level of this many rows or fewer stays
const int AMG_MAX_CYCLES = 50;     // outer V-cycles of amg
const int AMG_COARSE_SWEEPS = 100; // Gauss-Seidel sweeps on the coarsest level

// The level tables of one hierarchy as amg keeps them (matrixSizes is the
// ASizes argument of the set-up and the cycle). Every slot starts empty;
// whatever amg_init and amg_setup allocate into them is released with the
// object.
struct AmgHierarchy {
  int matrixSizes[AMG_MAX_LEVELS] = {};
  int* ar[AMG_MAX_LEVELS] = {};
  int* ac[AMG_MAX_LEVELS] = {};
  double* av[AMG_MAX_LEVELS] = {};
  double* ad[AMG_MAX_LEVELS] = {};
  int* wr[AMG_MAX_STEPS] = {};
  int* wc[AMG_MAX_STEPS] = {};
  double* wv[AMG_MAX_STEPS] = {};

  AmgHierarchy() = default;
  AmgHierarchy(const AmgHierarchy&) = delete;
  AmgHierarchy& operator=(const AmgHierarchy&) = delete;
  ~AmgHierarchy();
};

// Solves A x = b by V-cycles (2 pre-, 1 post-smoothing sweep) until the
// Euclidean residual norm is <= tol or 50 cycles have run, printing
// "error: " and the norm after each cycle.
//   r, c, v, b: the caller's system, read only
//   x:          on entry the initial iterate, on return the result
//   theta:      strength threshold
//   tol:        absolute bound on the residual norm (>= 1 runs no cycle)
void amg(const int* r, const int* c, const double* v, double* x,
         const double* b, const int n, const double theta, const double tol);

// Level 0: ASizes[0] = n, copies of r, c, v into ar[0], ac[0], av[0] and the
// diagonal of each row into ad[0].
void amg_init(const int* r, const int* c, const double* v, int** ar, int** ac,
              double** av, double** ad, int* ASizes, const int n);

// Builds levels 1, 2, ... from level 0, at most `level` steps, stopping at
// a level of 20 rows or fewer. Fills ar/ac/av/ad[i+1], wr/wc/wv[i] and
// ASizes[i+1] for each step i. Returns the index of the coarsest level.
int amg_setup(int** ar, int** ac, double** av, double** ad, int** wr,
              int** wc, double** wv, int* ASizes, int level,
              const double theta);

// Strength of connection: j is strong for row i (j != i) when
// -a_ij > theta * max(0, max over k != i of -a_ik).

// Number of strong connections of the whole matrix.
int strength_matrix_size(const int* r, const int* c, const double* v,
                         int rptr_size, const double theta);

// Fills S (sr, sc, sv: sr[0] = 0 on entry; sv holds the a_ij unchanged) and
// adds to lambda[j] (all 0 on entry) one per strong connection on column j.
void strength_matrix(const int* r, const int* c, const double* v, int* sr,
                     int* sc, double* sv, int* lambda, int rptr_size,
                     const double theta);

// Fills the transpose of S (str[0] = 0 on entry), taking its row lengths
// from lambda; rows list their points ascending. theta is not used.
void strength_transpose_matrix(int* sr, int* sc, double* sv, int* str,
                               int* stc, double* stv, int* lambda,
                               int rptr_size, const double theta);

// Sort record of the coarse/fine splitting: a point's initial count and
// its number.
struct array {
  int value;
  unsigned int id;
};

// First splitting pass: repeatedly picks a point with the most strong
// dependants as a C point (cfpoints = 1) and makes its unassigned
// dependants F points (cfpoints stays 0). cfpoints must be all 0 on entry;
// lambda holds the dependant counts on entry and is all -999 on return.
// Candidates are the next unassigned point in descending initial count
// (equal counts in ascending point order) plus the points whose count was
// raised by the previous pick.
void pre_cpoint3(int* sr, int* sc, int* str, int* stc, int* lambda,
                 unsigned int* cfpoints, int rptr_size);

// The same pass with a full search of all unassigned points for every pick
// (ties to the lowest point number).
void pre_cpoint(int* sr, int* sc, int* str, int* stc, int* lambda,
                unsigned int* cfpoints, int rptr_size);

// Order of two array records by decreasing value: 1 if a.value < b.value,
// 0 if equal, -1 if greater.
int compare_structs(const void* a, const void* b);

// Second splitting pass: an F point k strongly connected to the F point i
// becomes a C point when k depends strongly on none of i's strong C points.
void post_cpoint(int* sr, int* sc, unsigned int* cfpoints, int rptr_size);

// Builds the interpolation W of this level into wr/wc/wv[level] (allocated
// here) and returns the number of C points. On return cfpoints holds 0 for
// an F point and the coarse index + 1 for a C point.
int weight_matrix(const int* r, const int* c, const double* v, double* d,
                  int* sr, int* sc, double* sv, int** wr, int** wc,
                  double** wv, unsigned int* cfpoints, int rptr_size,
                  int level);

// Galerkin product A_{level+1} = W^T A W with its diagonal array, allocated
// here into slot level + 1. m = number of C points.
void galerkin_prod2(int** ar, int** ac, double** av, double** ad, int** wr,
                    int** wc, double** wv, int rptr_size, int m, int level);

// Selection sort of array1[start .. end-1] ascending, array2 moved along.
// Helper of the Galerkin products.
void sort(int* array1, double* array2, int start, int end);

// The same product, each row gathered in a dense accumulator; no diagonal.
void galerkin_prod(int** ar, int** ac, double** av, int** wr, int** wc,
                   double** wv, int rptr_size, int m, int level);

// The same product as (W^T A) W by merges of sorted index lists, reading
// rows of A as its columns (symmetric A only); no diagonal.
void galerkin_prod3(int** ar, int** ac, double** av, int** wr, int** wc,
                    double** wv, int rptr_size, int m, int level);

// One V-cycle on level currentLevel: n1 forward Gauss-Seidel sweeps,
// restriction of the residual by W^T, recursive correction from a zero
// coarse iterate, prolongation by W, n2 sweeps; 100 sweeps on the coarsest
// level (currentLevel >= level).
//   x: the level's iterate, updated in place; b: its right-hand side
void amg_solve(int** ar, int** ac, double** av, double** ad, int** wr,
               int** wc, double** wv, double* x, const double* b,
               int* ASizes, int n1, int n2, int level, int currentLevel);

}  // namespace linalg

#endif
