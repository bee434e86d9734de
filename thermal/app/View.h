#pragma once
// The result in the project's OpenGL viewer window.

#include <vector>

#include "mesh/Mesh.h"

namespace thermal {

// Whether this build has the viewer (OpenGL and GLUT were found).
bool viewerAvailable();

// Opens the window on the mesh coloured by T, fitted to the window; returns
// when the window is closed with Escape (the process then ends with status
// 0). The viewer draws one element kind: the kind most cells have.
[[noreturn]] void showInViewer(const Mesh& mesh, const std::vector<double>& T);

}  // namespace thermal
