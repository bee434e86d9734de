// Time stepping as a user drives it: endTime, output times between the
// steps, and the faults of the time keys, on a rod made by gmsh.
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "thermal_test_util.h"

namespace {

using namespace thermal_test;
using test_util::readFile;

// T = x^2 + 2t solves dT/dt = T'' (k = rho c = 1); quadratic elements hold
// it exactly and backward Euler is exact for a field linear in t.
const char* const ROD_MODEL =
    "time = true\n"
    "dt = 0.1\n"
    "initialTemp = x^2\n"
    "dirichletGrps = A B\n"
    "dirichletVals = 2*t 1+2*t\n";

class RodRun : public ::testing::Test {
protected:
  void SetUp() override { makeMesh(dir.path(), "verification/rod.geo", "-1 -order 2 -setnumber n 8", "rod.msh"); }
  void model(const std::string& text) { writeText(dir.path(), "model.txt", text); }
  ProgramRun run(const std::string& args = "rod.msh") { return runThermal(dir.path(), args); }

  // The times of rod.pvd, as numbers.
  std::vector<double> pvdTimes() const {
    const std::string pvd = readFile(dir.path() / "rod.pvd");
    const std::regex entry("timestep=\"([^\"]*)\"");
    std::vector<double> times;
    for (auto it = std::sregex_iterator(pvd.begin(), pvd.end(), entry); it != std::sregex_iterator(); ++it)
      times.push_back(std::stod((*it)[1]));
    return times;
  }

  TempDir dir;
};

TEST_F(RodRun, EndTimeGivesTheNearestWholeNumberOfSteps) {
  model(std::string(ROD_MODEL) + "endTime = 0.7\n");  // 0.7 / 0.1 = 6.999999999999999
  const ProgramRun r = run();
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<double> times = pvdTimes();
  ASSERT_EQ(times.size(), 8u);
  EXPECT_EQ(times.back(), 0.7) << "the last step ends at endTime exactly";
  EXPECT_NE(r.out.find("step 7, t = 0.7:"), std::string::npos) << r.out;
}

TEST_F(RodRun, OutputTimesAreLandedOnAndHoldTheExactField) {
  model(std::string(ROD_MODEL) + "endTime = 0.5\noutputEvery = 100\noutputTimes = 0.05 0.33 0.4\n");
  const ProgramRun r = run("--probe 0.3,0,0 rod.msh");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<double> want = {0.0, 0.05, 0.33, 0.4, 0.5};
  const std::vector<double> times = pvdTimes();
  ASSERT_EQ(times.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(times[i], want[i], 1e-12) << i;
  const std::vector<std::vector<double>> rows = readCsvRows(dir.path() / "rod_probes.csv");
  ASSERT_EQ(rows.size(), want.size());
  for (const std::vector<double>& row : rows) EXPECT_NEAR(row[1], 0.09 + 2 * row[0], 1e-9) << "t = " << row[0];
  // 0.33 splits the step from 0.3 to 0.4 in two: 5 grid steps and 2 extra
  EXPECT_NE(r.out.find("step 7, t = 0.5:"), std::string::npos) << r.out;
}

// One row per fault of the time keys: the lines added to the rod's model,
// the key the message must name.
struct TimeFault {
  const char* lines;
  const char* key;
};

TEST_F(RodRun, TimeKeyFaultsGiveOneLineNamingTheKey) {
  const TimeFault faults[] = {
      {"endTime = 0.75\n", "endTime"},
      {"endTime = 0.5\nsteps = 5\n", "steps"},
      {"endTime = 0.5\noutputTimes = 0.9\n", "outputTimes"},
      {"endTime = 0.5\noutputTimes = -0.1\n", "outputTimes"},
      {"endTime = 0.5\noutputTimes = 0.3 0.2\n", "outputTimes"},
      {"endTime = 0.5\ntimeTol = 0.01\n", "timeTol"},
      {"endTime = -1\n", "endTime"},
  };
  for (const TimeFault& f : faults) {
    model(std::string(ROD_MODEL) + f.lines);
    const ProgramRun r = run();
    EXPECT_EQ(r.status, 1) << f.lines << r.err;
    EXPECT_EQ(test_util::splitLines(r.err).size(), 1u) << f.lines << r.err;
    EXPECT_NE(r.err.find("model.txt:"), std::string::npos) << f.lines << r.err;
    EXPECT_NE(r.err.find(f.key), std::string::npos) << f.lines << r.err;
  }
}

}  // namespace
