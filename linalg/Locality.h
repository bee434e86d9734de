#ifndef LOCALITY_H
#define LOCALITY_H

namespace linalg {

// A locality order for a CSR matrix of order n and the matrix stored in it.
// gmsh numbers mesh nodes far from banded, so a row product gathers its
// vector from all over memory; stored in reverse Cuthill-McKee order the
// columns of a row lie close together. Only the storage moves: each stored
// row keeps its entries in their original order.

// Reverse Cuthill-McKee order of the pattern of r, c (taken as symmetric):
// one breadth-first sweep per connected part, started from a
// pseudo-peripheral row, neighbours visited by ascending row length.
// Writes old[k] = the row stored at position k and pos[i] = the position of
// row i (n entries each); both serve as work space on the way.
void reverseCuthillMcKee(const int* r, const int* c, const int n, int* old,
                         int* pos);

// The matrix with its rows stored in the order old and its columns renamed
// to positions: stored row k is row old[k], entry for entry, its columns
// pos[c[j]]. pr takes n + 1 row pointers, pc and pv r[n] entries each.
void permuteCsr(const int* r, const int* c, const double* v, const int n,
                const int* old, const int* pos, int* pr, int* pc, double* pv);

}  // namespace linalg

#endif
