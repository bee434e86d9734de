#ifndef LOCALITY_PCG_H
#define LOCALITY_PCG_H

// PROTOTYPES, not used by the solver: variants of pcg that give the same
// iterates, bit for bit, with less memory traffic per pass. They exist so
// that the benchmark can measure a proposed change before it is made in the
// solver library.
//
// Every variant keeps, for each row, the exact sequence of multiply-adds of
// the row product (entries in stored order, accumulator from 0.0), and for
// each dot product the exact sequence of products summed in ascending
// equation number from 0.0. Only the memory layout and the grouping of loops
// change; neither affects a single rounding. pcg itself already fuses its
// sweeps (z.p summed as A p is stored, z.res summed in the update sweep).

#include <vector>

// Mean |i - j| over the stored entries (i, j) of a CSR matrix.
double meanIndexDistance(const int* r, const int* c, int n);

// Reverse Cuthill-McKee order of the symmetric pattern of a CSR matrix,
// one breadth-first sweep per connected part, each started from a
// pseudo-peripheral row. order[k] = the equation stored at position k.
std::vector<int> reverseCuthillMcKee(const int* r, const int* c, int n);

// A CSR matrix stored in a locality order. Stored row k is equation old[k];
// its entries keep the equation's own order. When columns are renumbered
// (full locality layout) the vectors are stored in the same order, so
// column entries are positions, pos[equation] = position; otherwise the
// columns still are equation numbers and only the rows are reordered.
struct LocalityCsr {
  int n = 0;
  bool renumbered = false;
  std::vector<int> old;  // position -> equation
  std::vector<int> pos;  // equation -> position
  std::vector<int> r;
  std::vector<int> c;
  std::vector<double> v;
};

LocalityCsr makeLocalityCsr(const int* r, const int* c, const double* v, int n,
                            const std::vector<int>& order, bool renumberColumns);

// pcg on a LocalityCsr, with x and b given and returned in equation order.
// Full locality layout: the vectors are permuted on entry and back on return;
// each dot product writes its products to a scratch vector in storage
// order (a sequential sweep) and sums them by reading that vector in
// ascending equation order (one gather per row, no scattered writes). Row-reordered layout: the
// vectors stay in equation order, only A p runs its rows in locality order.
int pcgLocality(const LocalityCsr& A, double* x, const double* b,
                const double tol, const int max_iter);

#endif
