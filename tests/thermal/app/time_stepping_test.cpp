// Time stepping as a user drives it: endTime, output times between the
// steps, and the faults of the time keys, on a rod made by gmsh.
#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "thermal_test_util.h"

namespace {

using namespace thermal_test;
using test_util::readFile;

// T = x^2 + 2t solves dT/dt = T'' (k = rho c = 1); quadratic elements hold
// it exactly and backward Euler is exact for a field linear in t.
#define ROD_CONDITIONS \
  "time = true\n"     \
  "dt = 0.1\n"        \
  "dirichletGrps = A B\n" \
  "dirichletVals = 2*t 1+2*t\n"
const char* const ROD_MODEL = ROD_CONDITIONS "initialTemp = x^2\n";

class RodRun : public ::testing::Test {
protected:
  void SetUp() override { makeMesh(dir.path(), "verification/rod.geo", "-1 -order 2 -setnumber n 8", "rod.msh"); }
  void model(const std::string& text) { writeText(dir.path(), "model.txt", text); }
  ProgramRun run(const std::string& args = "rod.msh") { return runThermal(dir.path(), args); }

  // The times of BASE.pvd, as numbers.
  std::vector<double> pvdTimes(const std::string& base = "rod") const {
    const std::string pvd = readFile(dir.path() / (base + ".pvd"));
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

TEST_F(RodRun, ThetaOfTheModelIsTheThetaOfEveryStep) {
  // Crank-Nicolson and backward Euler part after one step of sin(pi x)
  model("time = true\ndt = 0.05\nsteps = 1\ninitialTemp = sin(pi*x)\ndirichletGrps = A B\ndirichletVals = 0 0\n"
        "theta = 0.5\n");
  ASSERT_EQ(run("--probe 0.5,0,0 -o cn rod.msh").status, 0);
  const double a = M_PI * M_PI * 0.05;  // lambda dt of the mode
  const double cn = readCsvRows(dir.path() / "cn_probes.csv").back()[1];
  EXPECT_NEAR(cn, (1 - a / 2) / (1 + a / 2), 1e-3) << "Crank-Nicolson's factor";
  EXPECT_GT(std::fabs(cn - 1 / (1 + a)), 0.05) << "not backward Euler's";
}

// 10 backward Euler steps, and 5 steps then 5 more from the .pvd, the
// .msh view or the .vtu of step 5: the same last field bit for bit (the
// binary .vtu keeps every bit, the .msh its shortest exact decimal).
// Continuing into the same base continues its tables too: they end as the
// straight run's, rows of the first half included.
TEST_F(RodRun, RestartFromAResultContinuesBitForBit) {
  const std::string base = ROD_CONDITIONS "heatFluxGrps = B\nheatFluxVals = sin(3*t)\n";
  model(base + "initialTemp = x^2\nsteps = 10\n");
  ASSERT_EQ(run("--probe 0.3,0,0 -o full rod.msh").status, 0);
  model(base + "initialTemp = x^2\nsteps = 5\n");
  ASSERT_EQ(run("--probe 0.3,0,0 --format vtu,msh -o half rod.msh").status, 0);
  const std::string fullLast = readFile(dir.path() / "full_000010.vtu");

  model(base + "steps = 5\ninitialField = half.pvd\n");
  const ProgramRun fromPvd = run("--probe 0.3,0,0 -o half rod.msh");
  ASSERT_EQ(fromPvd.status, 0) << fromPvd.err;
  EXPECT_NE(fromPvd.out.find("step 6, t = 0.6:"), std::string::npos) << fromPvd.out;
  EXPECT_EQ(readFile(dir.path() / "half_000010.vtu"), fullLast);
  for (const char* table : {"_heat.csv", "_probes.csv"})
    EXPECT_EQ(readFile(dir.path() / (std::string("half") + table)), readFile(dir.path() / (std::string("full") + table)))
        << table;
  const std::vector<double> times = pvdTimes("half");
  ASSERT_EQ(times.size(), 11u) << "the series continued";
  EXPECT_EQ(times[5], 0.5);
  EXPECT_EQ(times[10], 1.0);

  model(base + "endTime = 1\ninitialField = half.msh\n");
  ASSERT_EQ(run("-o frommsh rod.msh").status, 0);
  EXPECT_EQ(readFile(dir.path() / "frommsh_000010.vtu"), fullLast);

  model(base + "steps = 5\ninitialField = half_000005.vtu\nstartTime = 0.5\n");
  ASSERT_EQ(run("-o fromvtu rod.msh").status, 0);
  EXPECT_EQ(readFile(dir.path() / "fromvtu_000010.vtu"), fullLast);
}

TEST_F(RodRun, InitialFieldOfAnotherMeshNamesBothCounts) {
  makeMesh(dir.path(), "verification/rod.geo", "-1 -order 2 -setnumber n 5", "other.msh");
  model(std::string(ROD_MODEL) + "steps = 1\n");
  ASSERT_EQ(run("-o other other.msh").status, 0);
  model(ROD_CONDITIONS "steps = 1\ninitialField = other.pvd\n");
  const ProgramRun r = run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(test_util::splitLines(r.err).size(), 1u) << r.err;
  for (const char* part : {"model.txt:6:", "initialField", "11 nodes", "17"})
    EXPECT_NE(r.err.find(part), std::string::npos) << part << "\n" << r.err;
}

// The fin's steady field as the first guess of its own solve: Newton's
// method starts converged.
TEST(SteadyRestart, InitialFieldIsTheFirstGuessOfANonlinearSolve) {
  TempDir dir;
  const std::string fin = std::string(EXAMPLES_DIR) + "/radiating-fin/";
  std::filesystem::copy_file(fin + "fin.msh", dir.path() / "fin.msh");
  const std::string model = readFile(fin + "model.txt");
  writeText(dir.path(), "model.txt", model);
  const ProgramRun first = runThermal(dir.path(), "-o first fin.msh");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out.find("steady solve: 0 Newton"), std::string::npos) << first.out;
  writeText(dir.path(), "model.txt", model + "initialField = first.vtu\n");
  const ProgramRun again = runThermal(dir.path(), "-o again fin.msh");
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("steady solve: 0 Newton"), std::string::npos) << again.out;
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
      {"steps = 2\ninitialField = nothere.vtu\n", "initialField"},
      {"timeAdaptive = true\nendTime = 0.5\ndtMin = 1\n", "dtMin"},
      {"timeAdaptive = true\nendTime = 0.5\ntheta = 0.5\n", "theta"},
      {"timeAdaptive = true\nsteps = 5\n", "steps"},
      {"timeAdaptive = true\n", "endTime"},
      {"steps = 2\ninitialField = model.txt\n", "initialField"},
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

// The slab 0 < x < 1 (k = rho c = 1) heated through x = 0 by q = 1 from
// t = 0, insulated at x = 1 (Carslaw and Jaeger's series).
double heatedSlab(double x, double t) {
  double sum = 0.0;
  for (int n = 1; n < 2000; ++n) sum += std::cos(n * M_PI * x) * std::exp(-n * n * M_PI * M_PI * t) / (n * n);
  return t + x * x / 2 - x + 1.0 / 3 - 2 / (M_PI * M_PI) * sum;
}

const char* const SLAB_MODEL =
    "endTime = 0.5\n"
    "heatFluxGrps = A\n"
    "heatFluxVals = 1\n";

class SlabRun : public ::testing::Test {
protected:
  void SetUp() override { makeMesh(dir.path(), "verification/rod.geo", "-1 -order 2 -setnumber n 40", "slab.msh"); }

  struct Outcome {
    ProgramRun run;
    int steps = 0;       // accepted
    int rejected = 0;
    double error = -1;   // largest at x = 0 and x = 1 at endTime
  };

  Outcome solve(const std::string& lines) {
    writeText(dir.path(), "model.txt", std::string(SLAB_MODEL) + lines);
    Outcome o;
    o.run = runThermal(dir.path(), "--probe 0,0,0 --probe 1,0,0 slab.msh");
    std::smatch m;
    if (std::regex_search(o.run.out, m, std::regex("adaptive steps: ([0-9]+) taken, ([0-9]+) rejected")))
      o.steps = std::stoi(m[1]), o.rejected = std::stoi(m[2]);
    const std::vector<std::vector<double>> rows = readCsvRows(dir.path() / "slab_probes.csv");
    if (!rows.empty() && rows.back().size() == 3) {
      const std::vector<double>& last = rows.back();
      o.error = std::max(std::fabs(last[1] - heatedSlab(0, last[0])), std::fabs(last[2] - heatedSlab(1, last[0])));
    }
    return o;
  }

  TempDir dir;
};

TEST_F(SlabRun, AdaptiveStepsMeetTheSeriesWithAQuarterOfTheFixedSteps) {
  const Outcome adaptive = solve("timeAdaptive = true\ndt = 1e-3\ntimeTol = 1e-3\n");
  ASSERT_EQ(adaptive.run.status, 0) << adaptive.run.err;
  ASSERT_GT(adaptive.steps, 0) << adaptive.run.out;
  EXPECT_LT(adaptive.error, 1e-3) << "within timeTol at endTime";
  EXPECT_NE(adaptive.run.out.find(", dt = "), std::string::npos) << adaptive.run.out;
  EXPECT_NE(adaptive.run.out.find(", estimate "), std::string::npos) << adaptive.run.out;
  // backward Euler and Crank-Nicolson with four times the steps are still less accurate
  const int steps = 4 * adaptive.steps;
  char dt[32];
  std::snprintf(dt, sizeof dt, "%.17g", 0.5 / steps);
  for (const char* theta : {"1", "0.5"}) {
    const Outcome fixed =
        solve("time = true\noutputEvery = 100000\ntheta = " + std::string(theta) + "\ndt = " + dt + "\n");
    ASSERT_EQ(fixed.run.status, 0) << fixed.run.err;
    EXPECT_GT(fixed.error, adaptive.error)
        << "theta " << theta << ": " << steps << " fixed steps against " << adaptive.steps << " adaptive";
  }
}

TEST_F(SlabRun, HalvingTimeTolHalvesTheError) {
  // Crank-Nicolson's error goes as dt^2, and the estimate (backward
  // Euler's local error) as dt^2: the error is proportional to timeTol
  const Outcome coarse = solve("timeAdaptive = true\ndt = 1e-3\ntimeTol = 1e-3\n");
  const Outcome fine = solve("timeAdaptive = true\ndt = 1e-3\ntimeTol = 5e-4\noutputTimes = 0.1 0.25\n");
  ASSERT_EQ(fine.run.status, 0) << fine.run.err;
  const double ratio = coarse.error / fine.error;
  EXPECT_GT(ratio, 1.6) << coarse.error << " / " << fine.error;
  EXPECT_LT(ratio, 2.8) << coarse.error << " / " << fine.error;
  EXPECT_GT(fine.steps, coarse.steps);
  const std::string pvd = readFile(dir.path() / "slab.pvd");
  for (const char* t : {"timestep=\"0.1\"", "timestep=\"0.25\"", "timestep=\"0.5\""})
    EXPECT_NE(pvd.find(t), std::string::npos) << t << "\n" << pvd;
}

TEST_F(SlabRun, BelowDtMinTheRunEndsWithStatusThreeAndKeepsWhatItHad) {
  const Outcome o = solve("timeAdaptive = true\ndt = 1e-3\ntimeTol = 1e-12\ndtMin = 1e-3\n");
  EXPECT_EQ(o.run.status, 3) << o.run.err;
  EXPECT_NE(o.run.err.find("dtMin"), std::string::npos) << o.run.err;
  EXPECT_EQ(test_util::splitLines(o.run.err).size(), 1u) << o.run.err;
  EXPECT_NE(readFile(dir.path() / "slab.pvd").find("slab_000000.vtu"), std::string::npos);
}

}  // namespace
