#pragma once
// View factors between the faces of a cavity, stored as the symmetric
// exchange areas S_ij = A_i F_ij in compressed rows (only the pairs that
// see each other).
//
// 3-D: from every face a fixed set of rays leaves, cosine-weighted over its
// hemisphere from points spread over its area (a four-dimensional Halton
// set shifted by a fixed offset per face), and the nearest facet each ray
// hits in a bounding volume hierarchy of every boundary facet of the mesh
// takes its share: F_ij = (rays from i that land on the front of j) / rays.
// Ray casting rather than hemicubes: the cost is rays x log(facets) per
// face however many faces face each other, occlusion is exact per ray, the
// rows come out sparse, and there is no raster to alias small or near
// faces. Its error is that of the sampling: about 1/rays for a single
// entry, far smaller for sums over many faces (the tests bound it).
// 2-D: Hottel's crossed strings between every pair of segments, each
// clipped to the front of the other; a pair that rays between sample
// points show partly blocked is cut into 8 x 8 sub-pairs, each weighted by
// the share of its rays that pass (exact for unobstructed pairs).
//
// Every row is computed by one thread from fixed samples, so the result is
// the same for every thread count. The raw factors are then corrected
// (Lawson's least-squares smoothing, S'_ij = S_ij (1 + l_i + l_j)) so that
// S is symmetric (reciprocity) and each row sums to A_i (closure), the
// last round-off of a row going to its diagonal; in an open cavity the
// rays that escape, or end on boundary facets outside the cavity, go to
// the surroundings, a'_i = A_i - sum_j S'_ij.

#include <cstdint>
#include <functional>
#include <vector>

#include "linalg/CsrMatrix.h"
#include "radiation/CavityGeometry.h"

namespace thermal {

struct ViewFactorOptions {
  bool open = false;            // the cavity sees surroundings through its openings
  std::int32_t raysPerFace = 0; // 3-D rays leaving each face; 0: the rule of defaultRaysPerFace
  double memoryLimit = 0.0;     // bytes the view factors may take; 0: the memory the machine has available
};

struct ViewFactors {
  std::int32_t faces = 0;
  std::vector<double> area;  // A_i
  CompressedRows exchange;   // S_ij = A_i F_ij, symmetric, both halves stored, columns sorted
  std::vector<double> ambient;  // A_i F_i,surroundings (0 in a closed cavity)

  // What the correction mended.
  double rawMaxDeficit = 0.0;     // largest 1 - sum_j F_ij before the correction
  double rawMaxReciprocity = 0.0; // largest |A_i F_ij - A_j F_ji| / min(A_i, A_j) before it
  double seconds = 0.0;           // wall time of the computation
  std::int32_t raysPerFace = 0;   // rays per face used (3-D)

  // F_ij (0 for a pair that does not see each other).
  double factor(std::int32_t i, std::int32_t j) const;
  std::size_t bytes() const { return exchange.bytes() + (area.capacity() + ambient.capacity()) * sizeof(double); }
};

// Rays per face when none are asked for: about 2^24 rays in all, between
// 256 and 16384 per face, a power of two.
std::int32_t defaultRaysPerFace(std::int64_t faces);

// The most bytes the view factors of a cavity of `faces` faces can need
// while they are computed and corrected.
double viewFactorBytesBound(std::int64_t faces, int dim, std::int32_t raysPerFace);

// Throws InputError naming the face count and the bytes needed when the
// bound exceeds the limit (options.memoryLimit, or the memory available).
void checkViewFactorMemory(std::int64_t faces, int dim, const ViewFactorOptions& options);

// The raw rows split over processes: each computes its rows, gather gives
// every process every process's bytes (in the processes' order), and every
// process corrects the same rows into the same bits.
struct RowSplit {
  std::vector<std::int32_t> mine;      // the rows this process computes
  std::vector<std::int32_t> gathered;  // every process's rows, one process after the other
  std::function<std::vector<std::vector<char>>(const std::vector<char>&)> gather;
};

// The corrected view factors of the cavity (checks the memory first);
// split (may be null): the rows' computation shared with other processes.
ViewFactors computeViewFactors(const CavityGeometry& cavity, const ViewFactorOptions& options,
                               const RowSplit* split = nullptr);

}  // namespace thermal
