#pragma once
// Coarsening of classical algebraic multigrid: strength of connection and
// the parallel modified independent set (PMIS) splitting into coarse and
// fine points.

#include <cstdint>
#include <vector>

#include "linalg/CsrMatrix.h"
#include "linalg/SparseRows.h"

namespace thermal {

// Point markers of a splitting.
enum PointKind : std::int8_t { kUndecided = 0, kCoarsePoint = 1, kFinePoint = -1 };

// strong[e] = 1 when row i depends strongly on the column j of its entry e:
// j != i and -a_ij >= theta * max over k != i of (-a_ik) (signs flipped for
// a row with a negative diagonal). A row whose sum exceeds maxRowSum times
// its diagonal in magnitude (mass-dominated, nearly decoupled) has no
// strong connections.
std::vector<std::uint8_t> strongConnections(const CsrMatrix& A, double theta, double maxRowSum);

// PMIS splitting (De Sterck, Yang and Heys 2006) with the weight of point i
// = number of points depending strongly on it + a hash of i in [0, 1):
// deterministic, and the same for any thread count.
//   strongT: the transpose of the strength pattern
std::vector<std::int8_t> pmisSplitting(const CsrMatrix& A, const std::vector<std::uint8_t>& strong,
                                       const SparseRows& strongT);

// coarseIndex[i] = number of coarse points before i (meaningful for coarse
// points); returns the number of coarse points.
std::int32_t numberCoarsePoints(const std::vector<std::int8_t>& kind, std::vector<std::int32_t>& coarseIndex);

}  // namespace thermal
