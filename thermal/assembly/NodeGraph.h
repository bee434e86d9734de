#pragma once
// The couplings between mesh nodes: node i and j are coupled when an
// element holds both. Used for the locality order and the pattern of the
// solved system.

#include <cstdint>
#include <vector>

#include "linalg/CsrMatrix.h"

namespace thermal {

struct Mesh;

// The pattern (no values) of the couplings through the domain cells and the
// given pieces (indices into mesh.pieces, e.g. those with convection), one
// row per mesh node; every row holds its diagonal.
CsrMatrix nodeGraph(const Mesh& mesh, const std::vector<std::int32_t>& couplingPieces);

}  // namespace thermal
