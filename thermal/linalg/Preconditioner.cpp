/*
 * Inverts a matrix diagonal once at construction, then applies it, or the identity, in elementwise
 * parallel loops; the default applyDot adds a separate dot product pass.
 */
#include "linalg/Preconditioner.h"

#include "linalg/ParallelBlocks.h"
#include "linalg/VectorOps.h"

namespace thermal {

double Preconditioner::applyDot(const double* r, double* z, std::int64_t n) const {
  apply(r, z);
  return dot(n, r, z);
}

void IdentityPreconditioner::apply(const double* r, double* z) const {
  parallelFor(n_, [r, z](std::int64_t i) { z[i] = r[i]; });
}

JacobiPreconditioner::JacobiPreconditioner(const CsrMatrix& A) : invDiag_(diagonalOf(A)) {
  // A diagonal of 4 becomes 0.25; a 0, stored or missing, becomes 1 instead of a division by zero.
  for (double& d : invDiag_) d = d != 0.0 ? 1.0 / d : 1.0;
}

void JacobiPreconditioner::apply(const double* r, double* z) const {
  const double* inv = invDiag_.data();
  parallelFor(static_cast<std::int64_t>(invDiag_.size()), [r, z, inv](std::int64_t i) { z[i] = inv[i] * r[i]; });
}

std::vector<double> diagonalOf(const CsrMatrix& A) {
  std::vector<double> d(static_cast<std::size_t>(A.n), 0.0);
  parallelFor(A.n, [&A, &d](std::int64_t i) {
    // The scan runs to the row's end, so of duplicate diagonal entries the last stored wins, not
    // their sum.
    for (std::int64_t j = A.rowPtr[i], e = A.rowPtr[i + 1]; j < e; ++j)
      if (A.col[j] == i) d[i] = A.val[j];
  });
  return d;
}

}  // namespace thermal
