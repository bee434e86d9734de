#pragma once
// The geometry of a radiation cavity: its faces (boundary pieces of the
// mesh) cut into flat facets, each oriented to radiate from its side away
// from the cell it bounds, and every other boundary facet of the mesh,
// which blocks radiation without taking part in the exchange.
//
// Facets: triangles in 3-D (a first-order triangle is one, a quadrangle
// four around its centre, second-order faces the same on the lattice of
// their nodes, placed by the face's own map), segments in 2-D (a
// second-order line two). The blocking facets of the other boundary are
// the flat facets of the cells' corner nodes, in the order of their corner
// nodes' tags (the cells' order differs between processes).
//
// Many processes build a cavity from shares: each facet (a cavity face or
// a blocking one) is decided by one process (one that holds every cell at
// a corner of it), and the shares of all processes are joined into the
// cavity that one process builds, bit for bit.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace thermal {

struct Mesh;

struct FlatFacets {
  int vertices = 3;               // 3: triangles (3-D), 2: segments (2-D, in the xy plane)
  std::vector<double> xyz;        // vertices x 3 coordinates per facet, in the order that
                                  // makes the normal point out of the body
  std::vector<std::int32_t> face; // the cavity face of each facet, -1 for a blocking facet

  std::size_t size() const { return face.size(); }
  const double* vertex(std::size_t f, int v) const {
    return xyz.data() + (f * static_cast<std::size_t>(vertices) + static_cast<std::size_t>(v)) * 3;
  }
};

struct CavityGeometry {
  int dim = 3;                          // 3, or 2 for infinitely long prisms (per unit thickness)
  std::vector<double> area;             // area of each face's facets (2-D: length)
  std::vector<std::int64_t> facetBegin; // faces + 1 entries: face f has facets [facetBegin[f], facetBegin[f + 1])
  FlatFacets facets;                    // the faces' facets in face order, then the blocking ones

  std::int32_t faceCount() const { return static_cast<std::int32_t>(area.size()); }
  double totalArea() const;
};

// The cavity made of the mesh pieces `pieces` (indices into mesh.pieces).
// Throws InputError naming the mesh file and the element tag for a piece
// that bounds no cell (it lies inside the body or away from it), a piece
// with cells on both sides, a face listed twice, a 1-D mesh, a 2-D mesh
// outside the xy plane and cells of a kind whose facets are not known.
CavityGeometry buildCavity(const Mesh& mesh, const std::vector<std::size_t>& pieces);

// The corner tags of a blocking facet, sorted, padded with -1.
using FacetTags = std::array<std::int64_t, 4>;

// The faces and blocking facets of a cavity that one process decides.
struct CavityShare {
  int dim = 3;
  std::vector<double> area;              // per face
  std::vector<std::int64_t> facetBegin;  // faces + 1 entries into facets
  FlatFacets facets;                     // the faces' facets (face: index here), then the blocking ones
  std::vector<FacetTags> blockingTags;   // per blocking facet (a quadrangle's two triangles share them)

  std::int32_t faceCount() const { return static_cast<std::int32_t>(area.size()); }
};

// Whether this process decides the facet of the n corner nodes given.
using FacetDecider = std::function<bool(const std::int32_t* corners, int n)>;

// The share of the cavity of `pieces` (its local faces, in their order)
// that decides() gives this process: those faces and the blocking facets
// (a piece that is no face of the cells by all its nodes); taken gets the
// positions in pieces of the faces taken. A 2-D mesh must lie in the plane
// z = planeZ. Throws as buildCavity.
CavityShare shareOfCavity(const Mesh& mesh, const std::vector<std::size_t>& pieces, const FacetDecider& decides,
                          double planeZ, std::vector<std::size_t>& taken);

// Which share, and which face of it, is each face of the cavity.
struct FaceSource {
  std::size_t share;
  std::int32_t face;
};

// The cavity of the shares: its faces in the order given, the blocking
// facets of all shares in the order of their tags.
CavityGeometry joinCavity(const std::vector<CavityShare>& shares, const std::vector<FaceSource>& faces);

// A share as bytes and back (for the processes to exchange them). Throws
// InputError for bytes that hold no share.
void appendShare(const CavityShare& share, std::vector<char>& out);
CavityShare readShare(const char*& at, const char* end);

}  // namespace thermal
