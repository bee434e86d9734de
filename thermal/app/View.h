#pragma once
// The result in a viewer window.

#include <vector>

#include "mesh/Mesh.h"

namespace thermal {

// What the window draws of a mesh, as node indices: the cells of a 2-D mesh
// as triangles (second-order ones split at their mid-side nodes), the
// boundary faces of a 3-D mesh as triangles facing out of it, the cells of a
// 1-D mesh as segments.
struct ViewSurface {
  std::vector<int> triangles;  // 3 nodes each
  std::vector<int> segments;   // 2 nodes each
};
ViewSurface viewSurface(const Mesh& mesh);

// Whether this build has the viewer (OpenGL and GLUT were found).
bool viewerAvailable();

// Opens the window "thermal: MESH" on the surface of the mesh coloured by T
// on a jet map, drawn to scale and fitted to the window, with a colour bar
// of T's range; a 3-D mesh is lit and turns with a mouse drag. Escape ends
// the process with status 0.
[[noreturn]] void showInViewer(const Mesh& mesh, const std::vector<double>& T);

}  // namespace thermal
