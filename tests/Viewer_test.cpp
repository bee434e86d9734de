// Viewer without a window: the jet colour map, the drawer table and the
// camera state after key and mouse input.
#include "Viewer.h"

#include <GL/glut.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace viewer;

namespace {

double clamped(double v) { return std::min(1.0, std::max(0.0, v)); }

class JetColour : public ::testing::Test {
protected:
  void SetUp() override {
    xmin = 0.0;
    xmax = 1.0;
  }
  void TearDown() override {
    xmin = 0.0;
    xmax = 0.0;
  }
};

// The colours shown (after OpenGL clamps them) along the range [0, 1].
TEST_F(JetColour, ShownColoursAlongTheRange) {
  struct Sample { double t, r, g, b; };
  const Sample samples[] = {
      {0.0, 0, 0, 0.5},   {0.05, 0, 0, 0.75}, {0.1, 0, 0.3, 1},   {0.2, 0, 0.6, 1},
      {0.3, 0, 0.9, 1},   {0.4, 0, 1, 1},     {0.5, 0.5, 1, 0.5}, {0.6, 1, 1, 0},
      {0.7, 1, 0.5, 0},   {0.8, 1, 0, 0},     {0.9, 1, 0, 0},     {1.0, 1, 0, 0},
  };
  for (const Sample& p : samples) {
    SCOPED_TRACE("t = " + std::to_string(p.t));
    EXPECT_NEAR(clamped(jetColorRed(p.t)), p.r, 1e-12);
    EXPECT_NEAR(clamped(jetColorGreen(p.t)), p.g, 1e-12);
    EXPECT_NEAR(clamped(jetColorBlue(p.t)), p.b, 1e-12);
  }
}

// Raw values are returned unclamped; the pieces apply from their lower
// threshold on (strict < against the next one).
TEST_F(JetColour, RawValuesOutsideTheUnitRange) {
  EXPECT_DOUBLE_EQ(jetColorRed(0.8), 1.4);
  EXPECT_DOUBLE_EQ(jetColorRed(1.0), 1.0);
  EXPECT_NEAR(jetColorGreen(0.399999), 1.2, 1e-5);
  EXPECT_DOUBLE_EQ(jetColorBlue(0.7), -0.5);
  EXPECT_DOUBLE_EQ(jetColorGreen(0.0999999), 0.0);  // green steps from 0 to 0.3 at t = 0.1
  EXPECT_NEAR(jetColorGreen(0.1), 0.3, 1e-15);
  // Below xmin: darker blue, black from t = -0.1 on; above xmax red falls
  // as 3 - 2t while green and blue stay 0.
  EXPECT_DOUBLE_EQ(jetColorBlue(-0.05), 0.25);
  EXPECT_DOUBLE_EQ(jetColorBlue(-0.2), -0.5);
  EXPECT_EQ(jetColorRed(-0.2), 0.0);
  EXPECT_EQ(jetColorGreen(-0.2), 0.0);
  EXPECT_DOUBLE_EQ(jetColorRed(1.2), 0.6);
  EXPECT_EQ(jetColorGreen(1.2), 0.0);
  EXPECT_EQ(jetColorBlue(1.2), 0.0);
}

// Each linear piece is (k d) / R + m with d = s - xmin: multiplied before it
// is divided. These values give a different last bit with k (d / R) + m.
TEST_F(JetColour, LinearPiecesMultiplyBeforeDividing) {
  xmin = 0.0;
  xmax = 3.0;
  EXPECT_EQ(jetColorBlue(0.0035640000000000003), 0.5059400000000001);
  EXPECT_EQ(jetColorGreen(0.33335400000000004), 0.3333540000000001);
  EXPECT_EQ(jetColorRed(1.200036), 5.999999999994898e-05);
  EXPECT_EQ(jetColorBlue(1.200036), 0.99994);
  EXPECT_EQ(jetColorGreen(1.800012), 0.9999800000000003);
}

TEST_F(JetColour, RangeWithOffsetMapsItsEnds) {
  xmin = 10.0;
  xmax = 20.0;
  EXPECT_DOUBLE_EQ(jetColorBlue(10.0), 0.5);
  EXPECT_DOUBLE_EQ(jetColorRed(15.0), 0.5);
  EXPECT_EQ(jetColorGreen(15.0), 1.0);
  EXPECT_DOUBLE_EQ(jetColorRed(20.0), 1.0);
  EXPECT_EQ(jetColorGreen(20.0), 0.0);
}

// xmax == xmin would divide by zero: every value takes the middle colour.
TEST_F(JetColour, UniformSolutionTakesTheMiddleColour) {
  xmin = 5.0;
  xmax = 5.0;
  for (double s : {5.0, 4.0, 7.0}) {
    SCOPED_TRACE("s = " + std::to_string(s));
    EXPECT_EQ(jetColorRed(s), 0.5);
    EXPECT_EQ(jetColorGreen(s), 1.0);
    EXPECT_EQ(jetColorBlue(s), 0.5);
  }
}

TEST(ViewerDrawers, ChosenByElementTypeCode) {
  struct Row { int type; ElementDrawer mesh, solution; };
  const Row rows[] = {
      {1, drawSolidLine1D, drawSolidLine1D},  {8, drawSolidLine1D, drawSolidLine1D},
      {2, drawSolidTri2D, drawSolidTri2D},    {9, drawSolidTri2D, drawSolidTri2D},
      {3, drawWireQuad2D, drawSolidQuad2D},   {10, drawWireQuad2D, drawSolidQuad2D},
      {4, drawWireTetra3D, drawSolidTetra3D}, {11, drawWireTetra3D, drawSolidTetra3D},
      {15, nullptr, nullptr},                 {0, nullptr, nullptr},
      {5, nullptr, nullptr},                  {-1, nullptr, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("type " + std::to_string(row.type));
    EXPECT_EQ(meshDrawer(row.type), row.mesh);
    EXPECT_EQ(solutionDrawer(row.type), row.solution);
  }
}

// One input event for the handlers.
struct Event {
  enum Kind { KEY, SPECIAL, PRESS, DRAG } kind;
  int code;  // key code (KEY, SPECIAL)
  int x, y;  // window position (PRESS, DRAG)
};

struct Camera {
  GLfloat x_angle, y_angle, scale, x_position, y_position, z_position;
  int mx, my;
};

Camera currentCamera() {
  return {x_angle, y_angle, scale, x_position, y_position, z_position, mx, my};
}

const Camera START = {0, 0, 20, 0, 0, 0, 0, 0};

void setCamera(const Camera& c) {
  x_angle = c.x_angle;
  y_angle = c.y_angle;
  scale = c.scale;
  x_position = c.x_position;
  y_position = c.y_position;
  z_position = c.z_position;
  mx = c.mx;
  my = c.my;
}

void apply(const Event& e) {
  switch (e.kind) {
    case Event::KEY: keyboard(static_cast<unsigned char>(e.code), e.x, e.y); break;
    case Event::SPECIAL: keyboard_arrows(e.code, e.x, e.y); break;
    case Event::PRESS: mouse(GLUT_LEFT_BUTTON, GLUT_DOWN, e.x, e.y); break;
    case Event::DRAG: mouse_moved(e.x, e.y); break;
  }
}

std::vector<Event> repeated(Event e, int times) { return std::vector<Event>(times, e); }

Event key(char c) { return {Event::KEY, static_cast<unsigned char>(c), 7, 9}; }
Event special(int code) { return {Event::SPECIAL, code, 7, 9}; }
Event press(int x, int y) { return {Event::PRESS, 0, x, y}; }
Event drag(int x, int y) { return {Event::DRAG, 0, x, y}; }

class ViewerInput : public ::testing::Test {
protected:
  void SetUp() override { setCamera(START); }
  void TearDown() override { setCamera(START); }
};

// Runs before the other input tests touch the state.
TEST(ViewerCamera, StartsAtItsInitialValues) {
  const Camera got = currentCamera();
  EXPECT_EQ(got.x_angle, 0.0f);
  EXPECT_EQ(got.y_angle, 0.0f);
  EXPECT_EQ(got.scale, 20.0f);
  EXPECT_EQ(got.x_position, 0.0f);
  EXPECT_EQ(got.y_position, 0.0f);
  EXPECT_EQ(got.z_position, 0.0f);
  EXPECT_EQ(got.mx, 0);
  EXPECT_EQ(got.my, 0);
}

TEST_F(ViewerInput, CameraAfterEventSequences) {
  struct Case {
    const char* name;
    std::vector<Event> events;
    Camera expected;
  };
  const Case cases[] = {
      {"twenty x collapse the picture", repeated(key('x'), 20), {0, 0, 0, 0, 0, 0, 0, 0}},
      {"x past zero mirrors", repeated(key('x'), 23), {0, 0, -3, 0, 0, 0, 0, 0}},
      {"z zooms in", repeated(key('z'), 3), {0, 0, 23, 0, 0, 0, 0, 0}},
      {"a turns by minus one degree", repeated(key('a'), 400), {-400, 0, 20, 0, 0, 0, 0, 0}},
      {"upper case and other keys do nothing",
       {key('Z'), key('X'), key('A'), key('q'), key(' '), key('y'), key('\r')},
       START},
      {"left", {special(GLUT_KEY_LEFT)}, {0, 0, 20, 5, 0, 0, 0, 0}},
      {"right", {special(GLUT_KEY_RIGHT)}, {0, 0, 20, -5, 0, 0, 0, 0}},
      {"up", {special(GLUT_KEY_UP)}, {0, 0, 20, 0, -5, 0, 0, 0}},
      {"down", {special(GLUT_KEY_DOWN)}, {0, 0, 20, 0, 5, 0, 0, 0}},
      {"other special keys do nothing",
       {special(GLUT_KEY_F1), special(GLUT_KEY_HOME), special(GLUT_KEY_PAGE_UP), special('z')},
       START},
      {"press then drag by (+10, +10)", {press(100, 200), drag(110, 210)},
       {0, 0, 20, -10, -10, 0, 110, 210}},
      {"press without motion only records the pointer", {press(31, 47)},
       {0, 0, 20, 0, 0, 0, 31, 47}},
      {"drag in steps adds up from the last position",
       {press(50, 50), drag(45, 52), drag(40, 60), press(0, 0), drag(3, -4)},
       {0, 0, 20, 7, -6, 0, 3, -4}},
      {"mixed keys and drags",
       {key('z'), special(GLUT_KEY_LEFT), key('a'), press(10, 10), drag(0, 20), key('x'),
        special(GLUT_KEY_UP)},
       {-1, 0, 20, 15, -15, 0, 0, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setCamera(START);
    for (const Event& e : c.events) apply(e);
    const Camera got = currentCamera();
    EXPECT_EQ(got.x_angle, c.expected.x_angle);
    EXPECT_EQ(got.y_angle, c.expected.y_angle);
    EXPECT_EQ(got.scale, c.expected.scale);
    EXPECT_EQ(got.x_position, c.expected.x_position);
    EXPECT_EQ(got.y_position, c.expected.y_position);
    EXPECT_EQ(got.z_position, c.expected.z_position);
    EXPECT_EQ(got.mx, c.expected.mx);
    EXPECT_EQ(got.my, c.expected.my);
  }
}

TEST(ViewerInputDeathTest, EscapeExitsWithStatusZero) {
  EXPECT_EXIT(keyboard(27, 0, 0), ::testing::ExitedWithCode(0), "");
}

}  // namespace
