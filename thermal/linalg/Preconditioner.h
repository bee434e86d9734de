#pragma once
// Preconditioners of the Krylov solvers: z = M^{-1} r for the matrix each
// was built for. Every apply is deterministic and independent of the
// thread count.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "linalg/CsrMatrix.h"

namespace thermal {

class Preconditioner {
public:
  virtual ~Preconditioner() = default;
  // z = M^{-1} r; r and z hold n entries each and must not overlap.
  virtual void apply(const double* r, double* z) const = 0;
  // apply, and returns r . z with the bits of dot(n, r, z) (VectorOps.h).
  virtual double applyDot(const double* r, double* z, std::int64_t n) const;
  // applyDot, and where a preconditioner that forms A z as it goes (A the
  // matrix it was built for) leaves it, each row summed in stored order:
  // Az points there until the next apply; nullptr when it does not.
  virtual double applyDotProduct(const CsrMatrix& A, const double* r, double* z, std::int64_t n,
                                 const double*& Az) const {
    (void)A;
    Az = nullptr;
    return applyDot(r, z, n);
  }
  // Bytes the preconditioner keeps (not counting the matrix it refers to).
  virtual std::size_t bytes() const { return 0; }
};

// M = I: plain conjugate gradients.
class IdentityPreconditioner : public Preconditioner {
public:
  explicit IdentityPreconditioner(std::int32_t n) : n_(n) {}
  void apply(const double* r, double* z) const override;

private:
  std::int32_t n_;
};

// M = diag(A); a zero diagonal entry leaves its row unscaled.
class JacobiPreconditioner : public Preconditioner {
public:
  explicit JacobiPreconditioner(const CsrMatrix& A);
  void apply(const double* r, double* z) const override;
  std::size_t bytes() const override { return invDiag_.capacity() * sizeof(double); }

private:
  std::vector<double> invDiag_;
};

// The diagonal of A (0 where a row stores none).
std::vector<double> diagonalOf(const CsrMatrix& A);

}  // namespace thermal
