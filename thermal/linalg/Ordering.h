#pragma once
// Renumbering for locality: a Hilbert curve through the points, reverse
// Cuthill-McKee, and symmetric permutation of a CSR matrix. A permutation is
// given as perm[new] = old.

#include <array>
#include <cstdint>
#include <vector>

#include "linalg/CsrMatrix.h"

namespace thermal {

// The bounding box of points (xyz: 3 coordinates per point): lo and hi per
// axis, zero when there are none. The box of a serial pass for any thread
// count.
void boundingBox(const std::vector<double>& xyz, std::array<double, 3>& lo, std::array<double, 3>& hi);

// A Hilbert curve through a box, over the axes along which the box has an
// extent (2-D for a plane mesh in any axis plane), on a grid of about 4
// cells per point spacing along each axis for a given number of points:
// finer would only split ties, and each bit costs a round of the
// transform. Ranks that share the box and the count share the curve.
class HilbertCurve {
public:
  HilbertCurve(const std::array<double, 3>& lo, const std::array<double, 3>& hi, std::int64_t points);

  // The axes with an extent (0: the box is a point, every key is 0).
  int axes() const { return axes_; }
  // The bits of a key: keys are below 2^keyBits().
  int keyBits() const { return axes_ * bits_; }
  // The key of point p (3 coordinates), its place along the curve; a point
  // outside the box takes the key of the nearest point of the box.
  std::uint64_t key(const double* p) const;

private:
  std::array<double, 3> lo_, hi_;
  std::array<int, 3> axis_{};
  int axes_ = 0;
  int bits_ = 1;
  double cells_ = 0.0;
};

// The points in the order a Hilbert curve through their bounding box visits
// them (the curve above, for their count); points in one cell of the
// curve's grid keep their index order. The keys are made in parallel and
// sorted stably by a radix sort, so the result is the same for any thread
// count.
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
