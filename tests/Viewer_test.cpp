// Viewer without a window: the jet colour map, the drawer table, the
// camera's initial and fitted values and the state after key and mouse
// input.
#include "Viewer.h"

#include <GL/glut.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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

// The camera and the pointer position together.
struct State {
  Camera camera;
  int mx, my;
};

State currentState() { return {currentCamera(), mx, my}; }

const State START = {Camera(), 0, 0};

void setState(const State& s) {
  setCamera(s.camera);
  mx = s.mx;
  my = s.my;
}

void expectState(const State& want, const State& got) {
  EXPECT_EQ(got.camera.x_angle, want.camera.x_angle);
  EXPECT_EQ(got.camera.y_angle, want.camera.y_angle);
  EXPECT_EQ(got.camera.scale, want.camera.scale);
  EXPECT_EQ(got.camera.x_position, want.camera.x_position);
  EXPECT_EQ(got.camera.y_position, want.camera.y_position);
  EXPECT_EQ(got.camera.z_position, want.camera.z_position);
  EXPECT_EQ(got.mx, want.mx);
  EXPECT_EQ(got.my, want.my);
}

// A camera with the given scale and positions, unturned.
Camera view(GLfloat angle, GLfloat scale, GLfloat x, GLfloat y) {
  Camera c;
  c.x_angle = angle;
  c.scale = scale;
  c.x_position = x;
  c.y_position = y;
  return c;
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
  void SetUp() override { setState(START); }
  void TearDown() override { setState(START); }
};

// Checked in a fresh run of the test program (the "threadsafe" death test
// style starts it anew), so whatever other tests did to the state, it sees
// the values the program starts with.
TEST(ViewerCamera, StartsAtItsInitialValues) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const State s = currentState();
        const bool initial = s.camera.x_angle == 0.0f && s.camera.y_angle == 0.0f &&
                             s.camera.scale == 20.0f && s.camera.x_position == 0.0f &&
                             s.camera.y_position == 0.0f && s.camera.z_position == 0.0f &&
                             s.mx == 0 && s.my == 0;
        std::exit(initial ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  const Camera c;
  EXPECT_EQ(20.0f, c.scale);
  EXPECT_EQ(0.0f, c.x_angle + c.y_angle + c.x_position + c.y_position + c.z_position);
}

TEST_F(ViewerInput, SetCameraSetsTheViewAndLeavesThePointer) {
  mx = 3;
  my = 4;
  Camera c = view(12, 7.5f, -1, 2);
  c.y_angle = 30;
  c.z_position = -6;
  setCamera(c);
  expectState({c, 3, 4}, currentState());
}

// The box of the nodes, centred, its tightest axis at 90% of the 640 x 480
// x 400 orthographic box; axes without extent do not limit the scale.
TEST(ViewerCamera, FittingCameraCentresAndFillsTheBox) {
  const struct {
    const char* name;
    std::vector<double> x, y, z;
    GLfloat scale;
    GLfloat xc, yc, zc;  // the box centre
  } cases[] = {
      {"square [-5, 5]^2: height limits", {-5, 5, 5, -5}, {-5, -5, 5, 5}, {0, 0, 0, 0}, 43.2f, 0, 0, 0},
      {"plate [0, 2] x [0, 1]: width limits", {0, 2, 1}, {0, 1, 0.5}, {0, 0, 0}, 288.0f, 1, 0.5f, 0},
      {"rod along x", {0, 10, 4}, {3, 3, 3}, {0, 0, 0}, 57.6f, 5, 3, 0},
      {"unit cube: depth limits", {0, 1, 0, 1}, {0, 1, 1, 0}, {0, 1, 0, 1}, 360.0f, 0.5f, 0.5f, 0.5f},
      {"tall strip", {0, 1}, {-100, 0}, {2, 2}, 4.32f, 0.5f, -50, 2},
      {"one node keeps the initial scale", {1}, {-2}, {3}, 20.0f, 1, -2, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Camera got = fittingCamera(c.x.data(), c.y.data(), c.z.data(), int(c.x.size()));
    EXPECT_FLOAT_EQ(c.scale, got.scale);
    EXPECT_FLOAT_EQ(-c.scale * c.xc, got.x_position);
    EXPECT_FLOAT_EQ(-c.scale * c.yc, got.y_position);
    EXPECT_FLOAT_EQ(-c.scale * c.zc, got.z_position);
    EXPECT_EQ(0.0f, got.x_angle);
    EXPECT_EQ(0.0f, got.y_angle);
  }
  const Camera none = fittingCamera(nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(20.0f, none.scale);
  EXPECT_EQ(0.0f, none.x_position);
}

TEST_F(ViewerInput, CameraAfterEventSequences) {
  struct Case {
    const char* name;
    std::vector<Event> events;
    State expected;
  };
  const Case cases[] = {
      {"twenty x collapse the picture", repeated(key('x'), 20), {view(0, 0, 0, 0), 0, 0}},
      {"x past zero mirrors", repeated(key('x'), 23), {view(0, -3, 0, 0), 0, 0}},
      {"z zooms in", repeated(key('z'), 3), {view(0, 23, 0, 0), 0, 0}},
      {"a turns by minus one degree", repeated(key('a'), 400), {view(-400, 20, 0, 0), 0, 0}},
      {"upper case and other keys do nothing",
       {key('Z'), key('X'), key('A'), key('q'), key(' '), key('y'), key('\r')},
       START},
      {"left", {special(GLUT_KEY_LEFT)}, {view(0, 20, 5, 0), 0, 0}},
      {"right", {special(GLUT_KEY_RIGHT)}, {view(0, 20, -5, 0), 0, 0}},
      {"up", {special(GLUT_KEY_UP)}, {view(0, 20, 0, -5), 0, 0}},
      {"down", {special(GLUT_KEY_DOWN)}, {view(0, 20, 0, 5), 0, 0}},
      {"other special keys do nothing",
       {special(GLUT_KEY_F1), special(GLUT_KEY_HOME), special(GLUT_KEY_PAGE_UP), special('z')},
       START},
      {"press then drag by (+10, +10)", {press(100, 200), drag(110, 210)},
       {view(0, 20, -10, -10), 110, 210}},
      {"press without motion only records the pointer", {press(31, 47)},
       {view(0, 20, 0, 0), 31, 47}},
      {"drag in steps adds up from the last position",
       {press(50, 50), drag(45, 52), drag(40, 60), press(0, 0), drag(3, -4)},
       {view(0, 20, 7, -6), 3, -4}},
      {"mixed keys and drags",
       {key('z'), special(GLUT_KEY_LEFT), key('a'), press(10, 10), drag(0, 20), key('x'),
        special(GLUT_KEY_UP)},
       {view(-1, 20, 15, -15), 0, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setState(START);
    for (const Event& e : c.events) apply(e);
    expectState(c.expected, currentState());
  }
}

TEST(ViewerInputDeathTest, EscapeExitsWithStatusZero) {
  EXPECT_EXIT(keyboard(27, 0, 0), ::testing::ExitedWithCode(0), "");
}

}  // namespace
