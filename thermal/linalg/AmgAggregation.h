#pragma once
// Coarsening of smoothed aggregation multigrid (Vanek, Mandel and Brezina
// 1996): aggregates around a distance-two maximal independent set, and the
// tentative interpolation smoothed by one damped Jacobi step.

#include <cstdint>
#include <vector>

#include "linalg/CsrMatrix.h"
#include "linalg/SparseRows.h"

namespace thermal {

// strong[e] = 1 when j != i and a_ij^2 >= eps^2 |a_ii a_jj| (symmetric).
std::vector<std::uint8_t> aggregationStrength(const CsrMatrix& A, double eps);

// aggregate[i] = aggregate of point i, or -1 for a point left out (one
// without strong connections); returns the number of aggregates. Roots are
// a distance-two maximal independent set of the strength graph (Bell,
// Dalton and Olson 2012, with hash weights); each root takes its strong
// neighbours, each remaining point joins the aggregate of its strongest
// aggregated neighbour. Deterministic for any thread count.
std::int32_t aggregate(const CsrMatrix& A, const std::vector<std::uint8_t>& strong,
                       std::vector<std::int32_t>& aggregateOf);

// P = (I - omega D_F^{-1} A_F) P_tent, with A_F = A with its weak entries
// moved onto the diagonal, P_tent(i, aggregate[i]) = 1 and omega = 4/3
// divided by a Gershgorin bound of the spectral radius of D_F^{-1} A_F.
SparseRows smoothedAggregation(const CsrMatrix& A, const std::vector<std::uint8_t>& strong,
                               const std::vector<std::int32_t>& aggregateOf, std::int32_t aggregates);

}  // namespace thermal
