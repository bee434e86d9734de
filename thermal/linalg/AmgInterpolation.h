#pragma once
// Interpolation of classical algebraic multigrid: extended+i weights
// (De Sterck, Falgout, Nolting and Yang 2008) with truncation.

#include <cstdint>
#include <vector>

#include "linalg/CsrMatrix.h"
#include "linalg/SparseRows.h"

namespace thermal {

struct InterpolationOptions {
  int maxElements = 4;      // weights kept per row, the largest in magnitude (0: all)
  double truncation = 0.0;  // weights below truncation * the row's largest are dropped
};

// P (A.n x coarse points): a coarse point interpolates itself with 1; a
// fine point i from the coarse points it depends on strongly and those its
// strong fine neighbours depend on strongly; a fine point with none has an
// empty row. Truncated rows are rescaled to keep their sums of positive
// and of negative weights.
SparseRows extendedInterpolation(const CsrMatrix& A, const std::vector<std::uint8_t>& strong,
                                 const std::vector<std::int8_t>& kind, const std::vector<std::int32_t>& coarseIndex,
                                 std::int32_t coarsePoints, const InterpolationOptions& opt);

}  // namespace thermal
