#include "FieldView.h"

#include <GL/glut.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace viewer {

namespace {

const unsigned char KEY_ESCAPE = 27;
const int WINDOW_SIZE = 800;         // the window opens WINDOW_SIZE x WINDOW_SIZE pixels
const double FIT_FILL = 0.9;         // share of the drawing area the fitted picture takes
const int BAR_STRIP = 56;            // pixels at the bottom for the colour bar and its labels
const int BAR_BOTTOM = 26;           // the bar's pixel rows, from the window's bottom
const int BAR_TOP = 44;
const int BAR_SIDE = 40;             // pixels left and right of the bar
const int LABEL_BASELINE = 8;        // the labels' baseline, from the window's bottom
void* const LABEL_FONT = GLUT_BITMAP_HELVETICA_12;
const double DEGREES_PER_PIXEL = 0.5;  // turn of a drag
const double ZOOM_STEP = 1.1;
const int GLUT_WHEEL_UP = 3;         // freeglut reports the wheel as buttons 3 and 4
const int GLUT_WHEEL_DOWN = 4;
const int JET_TEXELS = 256;

// The jet map: colours at t, linear between them.
struct JetStop {
  double t, r, g, b;
};
const JetStop JET[] = {
    {0.0, 0.0, 0.0, 0.5}, {0.125, 0.0, 0.0, 1.0}, {0.375, 0.0, 1.0, 1.0},
    {0.625, 1.0, 1.0, 0.0}, {0.875, 1.0, 0.0, 0.0}, {1.0, 0.5, 0.0, 0.0},
};

// The window's state, read and changed by the GLUT callbacks. A drawn point
// is turn * (p - centre), seen through an orthographic box of scale pixels
// per length, shifted by shift pixels.
struct FieldWindow {
  FieldSurface surface;
  double centre[3] = {0, 0, 0};
  double extent[3] = {0, 0, 0};
  double radius = 1.0;  // half the diagonal of the bounding box: the depth the box needs
  double turn[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double zoom = 1.0;
  double shift[2] = {0, 0};
  int width = WINDOW_SIZE, height = WINDOW_SIZE;
  int mouseX = 0, mouseY = 0, button = -1;
  GLuint list = 0, texture = 0;
};

// The one window of the process (GLUT callbacks take no user data).
FieldWindow* active = nullptr;

// Position of the value v on the map: 0 at lo, 1 at hi, the middle for a
// uniform field.
double mapPosition(const FieldSurface& s, double v) { return s.hi > s.lo ? (v - s.lo) / (s.hi - s.lo) : 0.5; }

// Every vertex index the surface uses, each as often as it is used.
template <class F>
void forEachVertex(const FieldSurface& s, F f) {
  for (int v : s.triangles) f(v);
  for (int v : s.segments) f(v);
}

// Centre, extent and radius of the bounding box of the vertices used.
void measure(FieldWindow& w) {
  double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  forEachVertex(w.surface, [&](int v) {
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], w.surface.xyz[3 * v + a]);
      hi[a] = std::max(hi[a], w.surface.xyz[3 * v + a]);
    }
  });
  if (lo[0] > hi[0]) return;  // nothing to draw
  double diagonal2 = 0.0;
  for (int a = 0; a < 3; ++a) {
    w.centre[a] = (lo[a] + hi[a]) / 2;
    w.extent[a] = hi[a] - lo[a];
    diagonal2 += w.extent[a] * w.extent[a];
  }
  if (diagonal2 > 0.0) w.radius = std::sqrt(diagonal2) / 2;
}

// Pixels per length in a drawing area of aw x ah pixels: the bounding box's
// width and height (those that are not zero) fit FIT_FILL of it, times the
// zoom.
double pixelsPerLength(const FieldWindow& w, int aw, int ah) {
  const int area[2] = {aw, ah};
  double fit = 0.0;
  for (int a = 0; a < 2; ++a) {
    if (w.extent[a] <= 0.0) continue;
    const double axisFit = FIT_FILL * area[a] / w.extent[a];
    if (fit == 0.0 || axisFit < fit) fit = axisFit;
  }
  if (fit == 0.0) fit = FIT_FILL * std::min(aw, ah) / (2 * w.radius);
  return fit * w.zoom;
}

// turn = R(axis, degrees) * turn: a turn about a screen axis (0: x, 1: y).
void turnAboutScreenAxis(FieldWindow& w, int axis, double degrees) {
  const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
  // About y: x' = c x + s z, z' = -s x + c z. About x: y' = c y - s z, z' = s y + c z.
  const int p = axis == 1 ? 0 : 1, q = 2;
  const double sign = axis == 1 ? 1.0 : -1.0;
  for (int col = 0; col < 3; ++col) {
    const double u = w.turn[p][col], v = w.turn[q][col];
    w.turn[p][col] = c * u + sign * s * v;
    w.turn[q][col] = -sign * s * u + c * v;
  }
}

// The jet map as a 1-D texture, sampled at the texel centres.
GLuint makeJetTexture() {
  GLubyte texels[JET_TEXELS][3];
  for (int k = 0; k < JET_TEXELS; ++k) {
    float rgb[3];
    jetColour((k + 0.5) / JET_TEXELS, rgb);
    for (int c = 0; c < 3; ++c) texels[k][c] = static_cast<GLubyte>(std::lround(255.0f * rgb[c]));
  }
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_1D, texture);
  glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexImage1D(GL_TEXTURE_1D, 0, GL_RGB, JET_TEXELS, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
  return texture;
}

// The surface in a display list: each triangle with its face normal, each
// vertex with its place on the map as texture coordinate (so the colour is
// interpolated along the map, not across RGB).
GLuint compileSurface(const FieldSurface& s) {
  const GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  glBegin(GL_TRIANGLES);
  for (std::size_t t = 0; t + 2 < s.triangles.size(); t += 3) {
    const double* p[3];
    for (int j = 0; j < 3; ++j) p[j] = s.xyz + 3 * s.triangles[t + j];
    const double u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const double v[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length > 0.0)
      for (double& c : n) c /= length;
    glNormal3dv(n);
    for (int j = 0; j < 3; ++j) {
      glTexCoord1d(mapPosition(s, s.value[s.triangles[t + j]]));
      glVertex3dv(p[j]);
    }
  }
  glEnd();
  glBegin(GL_LINES);
  for (int v : s.segments) {
    glTexCoord1d(mapPosition(s, s.value[v]));
    glVertex3dv(s.xyz + 3 * v);
  }
  glEnd();
  glEndList();
  return list;
}

// A headlight: ambient and diffuse add up to the map's own colour on a face
// turned to the viewer; both sides of a face are lit.
void setUpLighting() {
  const GLfloat ambient[] = {0.3f, 0.3f, 0.3f, 1.0f};
  const GLfloat diffuse[] = {0.7f, 0.7f, 0.7f, 1.0f};
  const GLfloat towardsViewer[] = {0.0f, 0.0f, 1.0f, 0.0f};
  const GLfloat white[] = {1.0f, 1.0f, 1.0f, 1.0f};
  const GLfloat none[] = {0.0f, 0.0f, 0.0f, 1.0f};
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
  glLightfv(GL_LIGHT0, GL_SPECULAR, none);
  glLightfv(GL_LIGHT0, GL_POSITION, towardsViewer);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, white);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, none);
  glEnable(GL_LIGHT0);
}

// The surface in the area above the colour bar strip.
void drawSurface(const FieldWindow& w) {
  const int aw = std::max(1, w.width), ah = std::max(1, w.height - BAR_STRIP);
  glViewport(0, BAR_STRIP, aw, ah);
  const double ppl = pixelsPerLength(w, aw, ah);
  const double depth = 1.01 * w.radius;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho((-aw / 2.0 - w.shift[0]) / ppl, (aw / 2.0 - w.shift[0]) / ppl, (-ah / 2.0 - w.shift[1]) / ppl,
          (ah / 2.0 - w.shift[1]) / ppl, -depth, depth);
  glMatrixMode(GL_MODELVIEW);
  GLdouble m[16] = {0};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[4 * c + r] = w.turn[r][c];  // column-major
  m[15] = 1.0;
  glLoadMatrixd(m);
  glTranslated(-w.centre[0], -w.centre[1], -w.centre[2]);
  glEnable(GL_DEPTH_TEST);
  if (w.surface.solid) glEnable(GL_LIGHTING);
  glEnable(GL_TEXTURE_1D);
  glColor3f(1.0f, 1.0f, 1.0f);
  glCallList(w.list);
  glDisable(GL_TEXTURE_1D);
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
}

void drawText(int x, int y, const char* text) {
  glRasterPos2i(x, y);
  for (const char* c = text; *c; ++c) glutBitmapCharacter(LABEL_FONT, *c);
}

int textWidth(const char* text) { return glutBitmapLength(LABEL_FONT, reinterpret_cast<const unsigned char*>(text)); }

// The colour bar across the bottom strip: the map from left to right, the
// smallest value under its left end, the largest under its right end and
// the field's name between them.
void drawColourBar(const FieldWindow& w) {
  glViewport(0, 0, w.width, w.height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, w.width, 0, w.height, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const int left = BAR_SIDE, right = std::max(left + 1, w.width - BAR_SIDE);
  glEnable(GL_TEXTURE_1D);
  glColor3f(1.0f, 1.0f, 1.0f);
  glBegin(GL_QUADS);
  glTexCoord1d(0.0);
  glVertex2i(left, BAR_BOTTOM);
  glTexCoord1d(1.0);
  glVertex2i(right, BAR_BOTTOM);
  glVertex2i(right, BAR_TOP);
  glTexCoord1d(0.0);
  glVertex2i(left, BAR_TOP);
  glEnd();
  glDisable(GL_TEXTURE_1D);
  char lo[32], hi[32];
  std::snprintf(lo, sizeof lo, "%.6g", w.surface.lo);
  std::snprintf(hi, sizeof hi, "%.6g", w.surface.hi);
  drawText(left, LABEL_BASELINE, lo);
  drawText(right - textWidth(hi), LABEL_BASELINE, hi);
  const char* name = w.surface.name.c_str();
  drawText((left + right - textWidth(name)) / 2, LABEL_BASELINE, name);
}

void display() {
  glViewport(0, 0, active->width, active->height);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  drawSurface(*active);
  drawColourBar(*active);
  glutSwapBuffers();
}

void reshape(int width, int height) {
  active->width = width;
  active->height = height;
  glutPostRedisplay();
}

void zoomBy(double factor) {
  active->zoom *= factor;
  glutPostRedisplay();
}

void keyboard(unsigned char key, int, int) {
  switch (key) {
    case KEY_ESCAPE: std::exit(0);
    case 'z': zoomBy(ZOOM_STEP); break;
    case 'x': zoomBy(1.0 / ZOOM_STEP); break;
    default: break;
  }
}

void mouse(int button, int state, int x, int y) {
  if (state == GLUT_DOWN && (button == GLUT_WHEEL_UP || button == GLUT_WHEEL_DOWN)) {
    zoomBy(button == GLUT_WHEEL_UP ? ZOOM_STEP : 1.0 / ZOOM_STEP);
    return;
  }
  active->button = state == GLUT_DOWN ? button : -1;
  active->mouseX = x;
  active->mouseY = y;
}

// A left drag turns a solid about the screen's axes (right: about y, down:
// about x); other drags, and any drag of a flat picture, shift it.
void drag(int x, int y) {
  FieldWindow& w = *active;
  const int dx = x - w.mouseX, dy = y - w.mouseY;
  w.mouseX = x;
  w.mouseY = y;
  if (w.surface.solid && w.button == GLUT_LEFT_BUTTON) {
    turnAboutScreenAxis(w, 1, DEGREES_PER_PIXEL * dx);
    turnAboutScreenAxis(w, 0, DEGREES_PER_PIXEL * dy);
  } else {
    w.shift[0] += dx;
    w.shift[1] -= dy;
  }
  glutPostRedisplay();
}

}  // namespace

void jetColour(double t, float rgb[3]) {
  t = std::min(1.0, std::max(0.0, t));
  std::size_t k = 1;
  while (k + 1 < sizeof JET / sizeof JET[0] && t > JET[k].t) ++k;
  const JetStop& a = JET[k - 1];
  const JetStop& b = JET[k];
  const double f = (t - a.t) / (b.t - a.t);
  rgb[0] = static_cast<float>(a.r + f * (b.r - a.r));
  rgb[1] = static_cast<float>(a.g + f * (b.g - a.g));
  rgb[2] = static_cast<float>(a.b + f * (b.b - a.b));
}

void showField(const FieldSurface& surface, const std::string& title) {
  static FieldWindow window;  // lives until the process ends
  window.surface = surface;
  measure(window);
  active = &window;
  int argc = 1;
  char name[] = "thermal";
  char* argv[] = {name, nullptr};
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB | GLUT_DEPTH);
  glutInitWindowSize(WINDOW_SIZE, WINDOW_SIZE);
  glutCreateWindow(title.c_str());
  window.texture = makeJetTexture();
  window.list = compileSurface(window.surface);
  setUpLighting();
  glShadeModel(GL_SMOOTH);
  glutKeyboardFunc(keyboard);
  glutMouseFunc(mouse);
  glutMotionFunc(drag);
  glutReshapeFunc(reshape);
  glutDisplayFunc(display);
  glutMainLoop();
  std::exit(0);
}

}  // namespace viewer
