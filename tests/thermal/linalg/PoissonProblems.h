#pragma once
// Model problems for the linear algebra tests and benchmark: P1, P2 and Q1
// heat conduction matrices assembled on structured meshes of the unit
// square and cube, optionally with a mass term, Dirichlet nodes eliminated.

#include <cstdint>
#include <vector>

#include "linalg/CsrMatrix.h"

namespace thermal {
namespace test {

enum class ElementKind { Triangle3, Triangle6, Quadrangle4, Tetrahedron4 };

struct StructuredMesh {
  ElementKind kind = ElementKind::Triangle3;
  int dim = 2;
  int nodesPerElement = 3;
  std::vector<double> xyz;            // 3 coordinates per node
  std::vector<std::int32_t> elements; // nodesPerElement node indices per element
  std::int32_t nodeCount() const { return static_cast<std::int32_t>(xyz.size() / 3); }
};

// Unit square with n x n vertices (Triangle6: n must be odd, the grid holds
// the vertices and midpoints), or the unit cube with n^3 vertices split
// into six tetrahedra per cell along its main diagonal.
StructuredMesh structuredMesh(ElementKind kind, int n);

// K + mass * M (M consistent for linear simplices, lumped otherwise) with
// the nodes on x = 0 and y = 0 eliminated.
CsrMatrix heatMatrix(const StructuredMesh& mesh, double mass = 0.0);

// The same rows and columns in a pseudo-random order (fixed seed).
CsrMatrix shuffled(const CsrMatrix& A, unsigned seed);

// A right-hand side with entries in [0.5, 1.5), fixed by seed.
std::vector<double> rightHandSide(std::int32_t n, unsigned seed);

}  // namespace test
}  // namespace thermal
