#pragma once
// Renumbering for locality: a Hilbert curve through the points, reverse
// Cuthill-McKee, and symmetric permutation of a CSR matrix. A permutation is
// given as perm[new] = old.

#include <cstdint>
#include <vector>

#include "linalg/CsrMatrix.h"

namespace thermal {

// The points (xyz: 3 coordinates per point) in the order a Hilbert curve
// through their bounding box visits them, over the axes along which the box
// has an extent (2-D for a plane mesh in any axis plane); points in one cell
// of the curve's grid keep their index order. The keys are made in parallel
// and form a total order, so the result is the same for any thread count.
std::vector<std::int32_t> hilbertOrder(const std::vector<double>& xyz);

// Reverse Cuthill-McKee order of the graph of pattern (values are not
// read; the pattern should be symmetric). Each connected component starts
// from a pseudo-peripheral node; neighbours are visited by ascending degree,
// then ascending index, so the order is deterministic.
std::vector<std::int32_t> reverseCuthillMcKee(const CsrMatrix& pattern);

// B = P A P^T with B(k, l) = A(perm[k], perm[l]); rows of B keep their
// columns sorted.
CsrMatrix permuteSymmetric(const CsrMatrix& A, const std::vector<std::int32_t>& perm);

// inverse[perm[k]] = k
std::vector<std::int32_t> inversePermutation(const std::vector<std::int32_t>& perm);

// Largest |i - j| over the stored entries.
std::int64_t bandwidth(const CsrMatrix& A);

}  // namespace thermal
