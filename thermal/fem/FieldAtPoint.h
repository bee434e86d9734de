#pragma once
// A nodal field and its gradient at one reference point of a cell.

#include <cstddef>
#include <vector>

#include "fem/ReferenceElement.h"

namespace thermal {

struct Mesh;

struct FieldPoint {
  double x[3];     // physical position
  double value;    // T there
  double grad[3];  // grad T there (in the cell's tangent space)
};

// T (one value per mesh node) at reference point s of cell `cell`.
FieldPoint fieldAt(const Mesh& mesh, std::size_t cell, const ShapeAt& s, const std::vector<double>& T);

}  // namespace thermal
