#pragma once
// The check of every domain cell's map before it is integrated: a cell
// whose Jacobian determinant vanishes, or changes sign inside it (a curved
// second-order cell folded over itself), would give a silently wrong field.

namespace thermal {

struct Mesh;

// Throws InputError naming the mesh file, the first bad cell's tag and kind,
// and the fix (for second-order cells: Mesh.HighOrderOptimize = 2 in the
// .geo file). The map is tested at the points of the kind's mass rule and
// at the nodes (first-order simplices, whose map is affine: at the centre).
void checkCells(const Mesh& mesh);

}  // namespace thermal
