#ifndef VIEWER_H
#define VIEWER_H

#include <GL/gl.h>

namespace viewer {

// Interactive OpenGL/GLUT viewer of a finite element mesh and of a nodal
// solution shown as jet colours, one flat colour per element.
//
// An embedding program fills the input arrays below, may set the camera
// (setCamera, for instance with fittingCamera of its nodes) and then calls
// opengl_main, which opens the window "finite element mesh" with that view
// and never returns: the Escape key ends the process with status 0.

// The view of the frame: a node at v is drawn at
// position + turn(x_angle about y, then y_angle about x)(scale * v), in
// units of the orthographic box, 640 wide, 480 high and 400 deep, that the
// 800 x 800 window shows. The member initial values are the camera a
// program starts with.
struct Camera {
  GLfloat x_angle = 0.0f;     // degrees about the vertical (y) axis
  GLfloat y_angle = 0.0f;     // degrees about the horizontal (x) axis
  GLfloat scale = 20.0f;      // uniform magnification
  GLfloat x_position = 0.0f;  // shift in units of the orthographic box
  GLfloat y_position = 0.0f;
  GLfloat z_position = 0.0f;
};

// Camera and pointer state, changed by the input handlers, read by the frame;
// the camera values start as in Camera.
extern GLfloat x_angle;
extern GLfloat y_angle;
extern GLfloat scale;
extern GLfloat x_position;
extern GLfloat y_position;
extern GLfloat z_position;
extern int mx;  // window position of the last mouse press, release or drag; starts at 0
extern int my;

// Sets the camera values above; before opengl_main it sets the view the
// window opens with.
void setCamera(const Camera& camera);

// The camera values above.
Camera currentCamera();

// The camera that shows the bounding box of nodes 0 .. n-1 (coordinates x,
// y, z) unturned, centred and as large as fits: each of its width, height
// and depth that is not zero takes at most 90% of the orthographic box's.
// Without nodes, or for a box without extent, the scale stays the
// initial one.
Camera fittingCamera(const double* x, const double* y, const double* z, int n);

// Input arrays, owned by the embedding program and only read here.
extern const int* elemType;          // [0]: Gmsh type code of the elements drawn
extern const int* numOfElem;         // [0]: number of elements drawn
extern const int* const* connArray;  // [k][j]: 1-based node of local node j of element k
extern const double* x_pts;          // node coordinates, at node number - 1
extern const double* y_pts;
extern const double* z_pts;
extern const double* soln;           // nodal solution, at node number - 1
extern double xmin;                  // solution range spread over the colour map
extern double xmax;

// Creates the window, registers the callbacks and runs the GLUT event loop.
void opengl_main(int argc, char** argv);

// GLUT callbacks.
void keyboard(unsigned char key, int x, int y);
void keyboard_arrows(int key, int x, int y);
void mouse(int button, int state, int x, int y);
void mouse_moved(int x, int y);

// Display functions: render_mesh is the one registered with GLUT; it fills
// lines and triangles with solution colours and draws quadrilaterals and
// tetrahedra as wireframes. render_solution fills every kind.
void render_mesh();
void render_solution();

// Draw element i (0-based); second-order elements through their corners.
void drawWireLine1D(int i);
void drawWireTri2D(int i);
void drawWireQuad2D(int i);
void drawWireTetra3D(int i);
void drawSolidLine1D(int i);
void drawSolidTri2D(int i);
void drawSolidQuad2D(int i);
void drawSolidTetra3D(int i);

// The drawer each display function uses for a Gmsh element type code;
// nullptr for a code that has none (nothing is drawn for it).
using ElementDrawer = void (*)(int);
ElementDrawer meshDrawer(int type);
ElementDrawer solutionDrawer(int type);

// Jet colour map over [xmin, xmax]: dark blue, cyan, green, yellow, red.
// The raw values may leave [0, 1]; OpenGL clamps them. For a uniform
// solution (xmax == xmin) every value maps to the colour of the middle.
double jetColorRed(double s);
double jetColorGreen(double s);
double jetColorBlue(double s);

}  // namespace viewer

#endif
