#ifndef FIELDVIEW_H
#define FIELDVIEW_H

#include <string>
#include <vector>

namespace viewer {

// A nodal field on a surface in its own window, the drawing of `thermal
// --view` (thermal_view keeps the classic drawing of Viewer.h): triangles
// coloured smoothly by the value on a jet map, lit and turned by a mouse drag
// when they bound a solid, drawn to scale (one length per pixel across and
// up) in any window size, with a colour bar and its smallest and largest
// value below.
//
// Input: left drag turns a solid (shifts a flat picture), any other drag
// shifts; z / x and the wheel zoom in and out; Escape ends the process with
// status 0.

// The surface: vertices by index, shared by the triangles and segments.
struct FieldSurface {
  const double* xyz = nullptr;    // 3 coordinates per vertex
  const double* value = nullptr;  // the field at each vertex
  std::vector<int> triangles;     // 3 vertices each, counter-clockwise seen from outside a solid
  std::vector<int> segments;      // 2 vertices each (the cells of a 1-D mesh)
  bool solid = false;             // the triangles bound a solid: lit, a left drag turns it
  double lo = 0.0, hi = 0.0;      // the range of the colour map and the bar
  std::string name;               // the field's name, under the bar
};

// Opens the window `title` on the surface seen along -z (x to the right, y
// up), centred and as large as fits, and runs the GLUT event loop; never
// returns.
[[noreturn]] void showField(const FieldSurface& surface, const std::string& title);

// The jet colour of t (clamped to [0, 1]): dark blue, blue, cyan, yellow,
// red, dark red, linear between them.
void jetColour(double t, float rgb[3]);

}  // namespace viewer

#endif
