/*
 * Feeds parameter text to readParameters and checks the stored values, the rules for splitting a
 * line, and the errors. Each test first builds a Model on a fixed mesh, because the parameters are
 * read into an existing FeModel. readParameters rejects a line that is malformed in itself and
 * returns counts; checkParameters takes those counts and rejects text whose lines do not fit
 * together, such as groups without enough values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FeModel.h"
#include "InputError.h"

namespace {

// A one-triangle model whose parameters are read from text.
struct Model {
  // sizeof counts the terminating null character, which is not part of the mesh text.
  Model() : m(name, MESH, sizeof MESH - 1) {}
  ~Model() { m.deleteModel(); }
  ParameterCounts read(const std::string& text) { return m.readParameters(text.data(), text.size()); }
  static constexpr char MESH[] =
      "$Nodes\n3\n1 0 0 0\n2 1 0 0\n3 0 1 0\n$EndNodes\n$Elements\n1\n1 2 2 1 1 1 2 3\n"
      "$EndElements\n";
  // Eight characters and the terminator fill it exactly. It is declared before m, so it is set
  // when m takes its address.
  char name[9] = "mesh.msh";
  FeModel m;
};

// A null p with n = 0 gives an empty vector, which LineRules relies on when a case sets no groups.
std::vector<int> ints(const int* p, int n) { return std::vector<int>(p, p + n); }
std::vector<double> reals(const double* p, int n) { return std::vector<double>(p, p + n); }

TEST(ModelFile, AbsentKeysTakeTheirInitialValues) {
  Model model;
  const ParameterCounts counts = model.read("");
  const FeModel& m = model.m;
  EXPECT_FALSE(m.time);
  EXPECT_EQ(0, m.steps);
  EXPECT_EQ(0.0, m.dt);
  EXPECT_EQ(0.0, m.E);
  EXPECT_EQ(0.0, m.mu);
  EXPECT_EQ(0.0, m.alpha);
  EXPECT_EQ(0.0, m.T);
  EXPECT_EQ(0, m.nDirGrps + m.nHFGrps + m.nCGrps);
  EXPECT_EQ(nullptr, m.dirichletGrps);
  EXPECT_EQ(nullptr, m.heatFluxVals);
  // With no groups and time false nothing has to be complete, so the counts of an empty text pass.
  EXPECT_NO_THROW(m.checkParameters(counts));
}

TEST(ModelFile, ReadsEveryKey) {
  Model model;
  model.read(
      "dt = 0.5\nsteps = 7\nE = 2e3\nmu = 0.3\nalpha = 1.5\nT = -4\ntime = true\n"
      "dirichletGrps = 1 2\ndirichletVals = 100 0.25\nheatFluxGrps = 3\nheatFluxVals = -5\n"
      "convectionGrps = 4 5 6\nconvectionVals = 1 2 3\n");
  const FeModel& m = model.m;
  EXPECT_EQ(0.5, m.dt);
  EXPECT_EQ(7, m.steps);
  EXPECT_EQ(2e3, m.E);
  EXPECT_EQ(0.3, m.mu);
  EXPECT_EQ(1.5, m.alpha);
  EXPECT_EQ(-4.0, m.T);
  EXPECT_TRUE(m.time);
  EXPECT_EQ((std::vector<int>{1, 2}), ints(m.dirichletGrps, m.nDirGrps));
  EXPECT_EQ((std::vector<double>{100, 0.25}), reals(m.dirichletVals, 2));
  EXPECT_EQ((std::vector<int>{3}), ints(m.heatFluxGrps, m.nHFGrps));
  EXPECT_EQ(-5.0, m.heatFluxVals[0]);
  EXPECT_EQ((std::vector<int>{4, 5, 6}), ints(m.convectionGrps, m.nCGrps));
  EXPECT_EQ((std::vector<double>{1, 2, 3}), reals(m.convectionVals, 3));
}

// Spaces split a line into tokens. The value of a single key is token 2, counted from 0, wherever
// the key stands: "note dt 3 seconds" gives 3, and "dirichletGrps = 1 dt" sets dt to 1. A list
// also starts at token 2, so 20 tokens leave room for 18 values. In "dt\t= 4" the tab makes the
// first token something other than dt, so that line sets nothing.
TEST(ModelFile, LineRules) {
  const struct {
    const char* name;
    const char* text;
    bool time;
    double dt;
    std::vector<int> dirichletGrps;
  } cases[] = {
      {"comment line", "# dt = 5\ndirichletGrps = 1\n", false, 0.0, {1}},
      {"a # token inside a list ends it", "dirichletGrps = 1 2 # 3 4\n", false, 0.0, {1, 2}},
      {"a token that merely begins with # is no marker", "#note dt 3\n", false, 3.0, {}},
      {"the last key token decides the line", "dirichletGrps = 1 dt\n", false, 1.0, {}},
      {"a remark with a key as token 1 sets it", "note dt 3 seconds\n", false, 3.0, {}},
      {"only the exact word true is transient", "time = True\n", false, 0.0, {}},
      {"time true", "time = true\n", true, 0.0, {}},
      {"CR LF line ends", "time = true\r\ndt = 2\r\ndirichletGrps = 4 5\r\n", true, 2.0, {4, 5}},
      {"a later line replaces the earlier list", "dirichletGrps = 1 2 3\ndirichletGrps = 9\n",
       false, 0.0, {9}},
      {"a list of only the key and separator is empty", "dirichletGrps =\n", false, 0.0, {}},
      {"tokens beyond the 20th are ignored",
       "dirichletGrps = 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20\n", false, 0.0,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
      {"tabs stay inside tokens", "dt\t= 4\ndt = 1\n", false, 1.0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Model model;
    model.read(c.text);
    EXPECT_EQ(c.time, model.m.time);
    EXPECT_EQ(c.dt, model.m.dt);
    EXPECT_EQ(c.dirichletGrps, ints(model.m.dirichletGrps, model.m.nDirGrps));
  }
}

TEST(ModelFile, MalformedLinesAreErrors) {
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"dirichletGrps = 1 #2\n", "model.txt:1: value '#2' of dirichletGrps is not an integer"},
      {"dt = 0,01\n", "model.txt:1: value '0,01' of dt is not a finite number"},
      {"\nsteps = ten\n", "model.txt:2: value 'ten' of steps is not an integer"},
      {"steps = 2.5\n", "model.txt:1: value '2.5' of steps is not an integer"},
      {"steps = 99999999999\n", "model.txt:1: value '99999999999' of steps is not an integer"},
      {"heatFluxVals = 1 2x\n", "model.txt:1: value '2x' of heatFluxVals is not a finite number"},
      {"dirichletGrps = 1 a\n", "model.txt:1: value 'a' of dirichletGrps is not an integer"},
      {"E = inf\n", "model.txt:1: value 'inf' of E is not a finite number"},
      {"dt =\n", "model.txt:1: dt has no value"},
      {"time\n", "model.txt:1: time has no value"},
      {"alpha = # 3\n", "model.txt:1: alpha has no value"},
      {"convectionGrps\n", "model.txt:1: convectionGrps needs a separator before its values"},
      {"# " + std::string(510, 'x') + "\n",
       "model.txt:1: line is longer than 511 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Stands outside the try block, so ~Model runs deleteModel even after a read that stopped part
    // way.
    Model model;
    try {
      model.read(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      EXPECT_STREQ(c.message, e.what());
    }
  }
}

// These messages carry no line number, as the gap lies between lines. Too few values is an error,
// but two heatFluxVals for one group pass. steps = 0 counts as given although 0 is also its
// initial value, so the check cannot go by the stored value alone.
TEST(ModelFile, IncompleteParametersAreErrors) {
  const struct {
    const char* text;
    const char* message;  // nullptr: complete
  } cases[] = {
      {"dirichletGrps = 1 2\ndirichletVals = 5\n",
       "model.txt: dirichletVals has 1 values, but dirichletGrps has 2 groups"},
      {"heatFluxGrps = 3\n", "model.txt: heatFluxVals has 0 values, but heatFluxGrps has 1 groups"},
      {"convectionGrps = 3\nconvectionVals =\n",
       "model.txt: convectionVals has 0 values, but convectionGrps has 1 groups"},
      {"time = true\nsteps = 3\n", "model.txt: time is true, but dt is not given"},
      {"time = true\ndt = 0.1\n", "model.txt: time is true, but steps is not given"},
      {"time = false\n", nullptr},
      {"heatFluxGrps = 3\nheatFluxVals = 1 2\ntime = true\ndt = 1\nsteps = 0\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Model model;
    const ParameterCounts counts = model.read(c.text);
    if (!c.message) {
      EXPECT_NO_THROW(model.m.checkParameters(counts));
      continue;
    }
    try {
      model.m.checkParameters(counts);
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      EXPECT_STREQ(c.message, e.what());
    }
  }
}

}  // namespace
