#include "Viewer.h"

#include <GL/glut.h>

#include <algorithm>
#include <cstdlib>

#include "ElementKind.h"

namespace viewer {

GLfloat x_angle = Camera().x_angle;
GLfloat y_angle = Camera().y_angle;
GLfloat scale = Camera().scale;
GLfloat x_position = Camera().x_position;
GLfloat y_position = Camera().y_position;
GLfloat z_position = Camera().z_position;
int mx = 0;
int my = 0;

const int* elemType = nullptr;
const int* numOfElem = nullptr;
const int* const* connArray = nullptr;
const double* x_pts = nullptr;
const double* y_pts = nullptr;
const double* z_pts = nullptr;
const double* soln = nullptr;
double xmin = 0.0;
double xmax = 0.0;

namespace {

const unsigned char KEY_ESCAPE = 27;
const GLuint FRAME_LIST = 1;

// Half the width, height and depth of the orthographic box.
const double BOX_HALF[3] = {320, 240, 200};

// Share of the box a fitted picture takes along its tightest axis.
const double FIT_FILL = 0.9;

// Local nodes of lines, triangles and quadrilaterals, in drawing order;
// second-order elements are drawn through these corners only.
const int FIRST_NODES[4] = {0, 1, 2, 3};

// Local node triples of the four faces of a tetrahedron.
const int TETRA_FACES[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};

// glutPostRedisplay is only valid once the window exists; before that (unit
// tests drive the handlers without a window) a redraw request is dropped.
bool windowCreated = false;

void requestRedisplay() {
  if (windowCreated) glutPostRedisplay();
}

// Vertex of node number n (1-based), coordinates rounded to single precision.
void emitNode(int n) {
  glVertex3f(static_cast<GLfloat>(x_pts[n - 1]), static_cast<GLfloat>(y_pts[n - 1]),
             static_cast<GLfloat>(z_pts[n - 1]));
}

// One primitive over the given local nodes of element i.
void emitElement(GLenum primitive, int i, const int* local, int count) {
  glBegin(primitive);
  for (int j = 0; j < count; ++j) emitNode(connArray[i][local[j]]);
  glEnd();
}

// Four primitives, one per face of tetrahedron i.
void emitTetraFaces(GLenum primitive, int i) {
  for (const int* face : TETRA_FACES) emitElement(primitive, i, face, 3);
}

// Flat colour of element i: the solution at its first node.
void setElementColour(int i) {
  const double s = soln[connArray[i][0] - 1];
  const double r = jetColorRed(s);
  const double g = jetColorGreen(s);
  const double b = jetColorBlue(s);
  glColor3f(static_cast<GLfloat>(r), static_cast<GLfloat>(g), static_cast<GLfloat>(b));
}

// d = s - xmin and R = xmax - xmin. A uniform solution has R = 0; it is then
// taken as d = 0.5, R = 1, the middle of the map, instead of dividing by zero.
void colourMapArguments(double s, double& d, double& R) {
  d = s - xmin;
  R = xmax - xmin;
  if (R == 0.0) {
    d = 0.5;
    R = 1.0;
  }
}

// The frame shared by both display functions; chooseDrawer picks the
// drawer from the element type code.
void renderFrame(ElementDrawer (*chooseDrawer)(int)) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glOrtho(-BOX_HALF[0], BOX_HALF[0], -BOX_HALF[1], BOX_HALF[1], -BOX_HALF[2], BOX_HALF[2]);
  glEnable(GL_DEPTH_TEST);
  glTranslatef(x_position, y_position, z_position);
  glRotatef(x_angle, 0, 1, 0);
  glRotatef(y_angle, 1, 0, 0);
  glScalef(scale, scale, scale);
  const ElementDrawer drawElement = chooseDrawer(elemType[0]);
  glNewList(FRAME_LIST, GL_COMPILE);
  if (drawElement != nullptr) {
    for (int i = 0; i < numOfElem[0]; ++i) drawElement(i);
  }
  glEndList();
  glCallList(FRAME_LIST);
  glutSwapBuffers();
}

// The drawers of each reference domain: lines and triangles are filled in
// both display functions, quadrilaterals and tetrahedra are wireframes in
// render_mesh. The point has none.
struct FamilyDrawers {
  RefDomain domain;
  ElementDrawer mesh;
  ElementDrawer solution;
};
const FamilyDrawers DRAWERS[] = {
    {RefDomain::Line, drawSolidLine1D, drawSolidLine1D},
    {RefDomain::Triangle, drawSolidTri2D, drawSolidTri2D},
    {RefDomain::Quadrilateral, drawWireQuad2D, drawSolidQuad2D},
    {RefDomain::Tetrahedron, drawWireTetra3D, drawSolidTetra3D},
};

// The drawers of the element kind of code type, or null when it has none.
const FamilyDrawers* drawersOf(int type) {
  const ElementKind* kind = findElementKind(type);
  if (!kind) return nullptr;
  for (const FamilyDrawers& d : DRAWERS)
    if (d.domain == kind->domain) return &d;
  return nullptr;
}

}  // namespace

void setCamera(const Camera& camera) {
  x_angle = camera.x_angle;
  y_angle = camera.y_angle;
  scale = camera.scale;
  x_position = camera.x_position;
  y_position = camera.y_position;
  z_position = camera.z_position;
}

Camera currentCamera() {
  Camera camera;
  camera.x_angle = x_angle;
  camera.y_angle = y_angle;
  camera.scale = scale;
  camera.x_position = x_position;
  camera.y_position = y_position;
  camera.z_position = z_position;
  return camera;
}

Camera fittingCamera(const double* x, const double* y, const double* z, int n) {
  Camera camera;
  if (n <= 0) return camera;
  const double* const coord[3] = {x, y, z};
  double centre[3];
  double fit = 0.0;  // the largest scale that fits every axis, 0 while none limits it
  for (int a = 0; a < 3; ++a) {
    const double* const c = coord[a];
    const auto range = std::minmax_element(c, c + n);
    const double extent = *range.second - *range.first;
    centre[a] = (*range.first + *range.second) / 2;
    if (extent <= 0.0) continue;
    const double axisFit = FIT_FILL * 2 * BOX_HALF[a] / extent;
    if (fit == 0.0 || axisFit < fit) fit = axisFit;
  }
  if (fit > 0.0) camera.scale = static_cast<GLfloat>(fit);
  camera.x_position = static_cast<GLfloat>(-camera.scale * centre[0]);
  camera.y_position = static_cast<GLfloat>(-camera.scale * centre[1]);
  camera.z_position = static_cast<GLfloat>(-camera.scale * centre[2]);
  return camera;
}

void opengl_main(int argc, char** argv) {
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
  glutInitWindowPosition(100, 100);
  glutInitWindowSize(800, 800);
  glutCreateWindow("finite element mesh");
  windowCreated = true;
  glutSetCursor(GLUT_CURSOR_CROSSHAIR);
  glutKeyboardFunc(keyboard);
  glutSpecialFunc(keyboard_arrows);
  glutMouseFunc(mouse);
  glutMotionFunc(mouse_moved);
  glutDisplayFunc(render_mesh);
  glutMainLoop();
}

void keyboard(unsigned char key, int, int) {
  switch (key) {
    case KEY_ESCAPE: std::exit(0);
    case 'z': scale = scale + 1.0f; break;      // zoom in
    case 'x': scale = scale - 1.0f; break;      // zoom out
    case 'a': x_angle = x_angle - 1.0f; break;  // turn about the vertical axis
    default: return;
  }
  requestRedisplay();
}

void keyboard_arrows(int key, int, int) {
  switch (key) {
    case GLUT_KEY_LEFT: x_position = x_position + 5.0f; break;
    case GLUT_KEY_RIGHT: x_position = x_position - 5.0f; break;
    case GLUT_KEY_UP: y_position = y_position - 5.0f; break;
    case GLUT_KEY_DOWN: y_position = y_position + 5.0f; break;
    default: return;
  }
  requestRedisplay();
}

void mouse(int, int, int x, int y) {
  mx = x;
  my = y;
}

// A drag shifts the picture by one unit per pixel, by (previous - current).
void mouse_moved(int x, int y) {
  x_position = x_position + static_cast<GLfloat>(mx - x);
  y_position = y_position + static_cast<GLfloat>(my - y);
  mx = x;
  my = y;
  requestRedisplay();
}

void render_mesh() { renderFrame(meshDrawer); }

void render_solution() { renderFrame(solutionDrawer); }

void drawWireLine1D(int i) { emitElement(GL_LINE_LOOP, i, FIRST_NODES, 2); }
void drawWireTri2D(int i) { emitElement(GL_LINE_LOOP, i, FIRST_NODES, 3); }
void drawWireQuad2D(int i) { emitElement(GL_LINE_LOOP, i, FIRST_NODES, 4); }
void drawWireTetra3D(int i) { emitTetraFaces(GL_LINE_LOOP, i); }

void drawSolidLine1D(int i) {
  setElementColour(i);
  emitElement(GL_LINE_LOOP, i, FIRST_NODES, 2);
}

void drawSolidTri2D(int i) {
  setElementColour(i);
  emitElement(GL_TRIANGLES, i, FIRST_NODES, 3);
}

void drawSolidQuad2D(int i) {
  setElementColour(i);
  emitElement(GL_QUADS, i, FIRST_NODES, 4);
}

void drawSolidTetra3D(int i) {
  setElementColour(i);
  emitTetraFaces(GL_TRIANGLES, i);
}

ElementDrawer meshDrawer(int type) {
  const FamilyDrawers* d = drawersOf(type);
  return d ? d->mesh : nullptr;
}

ElementDrawer solutionDrawer(int type) {
  const FamilyDrawers* d = drawersOf(type);
  return d ? d->solution : nullptr;
}

// Pieces of the map by t = d / R, tested in ascending order with <; each
// linear piece is (k d) / R + m, multiplied before it is divided.
double jetColorRed(double s) {
  double d, R;
  colourMapArguments(s, d, R);
  const double t = d / R;
  if (t < 0.1) return 0.0;
  if (t < 0.4) return 0.0;
  if (t < 0.6) return (5.0 * d) / R - 2.0;
  if (t < 0.8) return 1.0;
  return (-2.0 * d) / R + 3.0;
}

double jetColorGreen(double s) {
  double d, R;
  colourMapArguments(s, d, R);
  const double t = d / R;
  if (t < 0.1) return 0.0;
  if (t < 0.4) return (3.0 * d) / R;
  if (t < 0.6) return 1.0;
  if (t < 0.8) return (-5.0 * d) / R + 4.0;
  return 0.0;
}

double jetColorBlue(double s) {
  double d, R;
  colourMapArguments(s, d, R);
  const double t = d / R;
  if (t < 0.1) return (5.0 * d) / R + 0.5;
  if (t < 0.4) return 1.0;
  if (t < 0.6) return (-5.0 * d) / R + 3.0;
  if (t < 0.8) return (-5.0 * d) / R + 3.0;
  return 0.0;
}

}  // namespace viewer
