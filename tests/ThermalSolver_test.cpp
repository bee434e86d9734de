#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Driver.h"
#include "FeModel.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;

using test_util::meshPath;

using test_util::readFile;

std::vector<std::string> lines(const std::string& text) { return test_util::splitLines(text); }

// A temporary directory holding a run directory "run" with "model.txt".
class RunDir {
public:
  explicit RunDir(const std::string& modelTxt) {
    std::ofstream(run() / "model.txt") << modelTxt;
  }
  fs::path run() const { return dir.path(); }

  // Files in the run directory other than model.txt.
  std::vector<std::string> strayFiles() const {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(run()))
      if (e.path().filename() != "model.txt") v.push_back(e.path().filename());
    return v;
  }

private:
  test_util::TempDir dir;
};

using RunResult = test_util::ProgramRun;

// thermal_solver on a mesh inside the run directory.
RunResult runProgram(const RunDir& dir, const std::string& mesh) {
  return test_util::runProgram(THERMAL_SOLVER_EXE, dir.run(), "'" + mesh + "'");
}

const char* const STEADY =
    "time = false\n"
    "dirichletGrps = 1 2\n"
    "dirichletVals = 0 1\n"
    "heatFluxGrps = 3\n"
    "heatFluxVals = 2\n";

const char* const TRANSIENT =
    "time = true\n"
    "dt = 0.05\n"
    "steps = 3\n"
    "dirichletGrps = 1 2\n"
    "dirichletVals = 0 1\n"
    "heatFluxGrps = 3\n"
    "heatFluxVals = 2\n";

}  // namespace

// Every element kind, steady and transient: the 32 summary lines, then only
// "error: " lines, then "iterations: N"; exit 0, nothing on standard error,
// no file written, also when the solve ends at the pass limit.
TEST(ThermalSolver, RunsEveryElementKindSteadyAndTransient) {
  const struct {
    const char* mesh;
    int nodes;
    bool transient;
    int iterations;
    int errorLines;
  } cases[] = {
      {"solver_rod1.msh", 9, false, 252, 2},     {"solver_rod1.msh", 9, true, 101, 5},
      {"solver_rod2.msh", 17, false, 535, 5},    {"solver_rod2.msh", 17, true, 486, 10},
      {"solver_square1.msh", 20, false, 101, 1}, {"solver_square1.msh", 20, true, 419, 8},
      {"solver_square2.msh", 65, false, 201, 2}, {"solver_square2.msh", 65, true, 1168, 23},
      {"solver_quad1.msh", 25, false, 463, 4},   {"solver_quad1.msh", 25, true, 420, 12},
      {"solver_quad2.msh", 81, false, 1517, 15},   {"solver_quad2.msh", 81, true, 1317, 27},
      {"solver_cube1.msh", 45, false, 608, 6},   {"solver_cube1.msh", 45, true, 831, 14},
      {"solver_cube2.msh", 231, false, 3311, 33},  {"solver_cube2.msh", 231, true, 2009, 55},
      {"solver_longrod.msh", 301, false, 10000, 99},  // stops at the pass limit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mesh) + (c.transient ? " transient" : " steady"));
    RunDir dir(c.transient ? TRANSIENT : STEADY);
    const RunResult r = runProgram(dir, meshPath(c.mesh));
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    EXPECT_TRUE(dir.strayFiles().empty());
    const std::vector<std::string> out = lines(r.out);
    ASSERT_GE(out.size(), 33u);
    EXPECT_EQ(0u, out[21].find("* Np = " + std::to_string(c.nodes) + " ")) << out[21];
    int errorLines = 0;
    for (std::size_t i = 32; i + 1 < out.size(); ++i) {
      EXPECT_EQ(0u, out[i].find("error: ")) << out[i];
      ++errorLines;
    }
    EXPECT_EQ(c.errorLines, errorLines);
    EXPECT_EQ("iterations: " + std::to_string(c.iterations), out.back());
    EXPECT_EQ('\n', r.out.back());
  }
}

TEST(ThermalSolver, NoStepsPrintZeroIterations) {
  RunDir dir("time = true\ndt = 0.1\nsteps = 0\ndirichletGrps = 1\ndirichletVals = 1\n");
  const RunResult r = runProgram(dir, meshPath("solver_square1.msh"));
  EXPECT_EQ(0, r.status);
  const std::vector<std::string> out = lines(r.out);
  ASSERT_EQ(33u, out.size());
  EXPECT_EQ("iterations: 0", out.back());
}

// A node coupled to 130 others does not fit its matrix row: the run stops
// with status 1 and names the mesh and the node.
TEST(ThermalSolver, RowCapacityErrorStopsTheRun) {
  RunDir dir(STEADY);
  const test_util::TempDir meshDir;  // the mesh lives outside the run directory
  const fs::path mesh = meshDir.path() / "fan.msh";
  {
    std::ofstream m(mesh);
    const int n = 130;
    m << "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$Nodes\n" << n + 1 << "\n1 0 0 0\n";
    for (int k = 0; k < n; ++k)
      m << k + 2 << " " << std::cos(2 * M_PI * k / n) << " " << std::sin(2 * M_PI * k / n) << " 0\n";
    m << "$EndNodes\n$Elements\n" << n << "\n";
    for (int k = 0; k < n; ++k) m << k + 1 << " 2 2 1 1 1 " << k + 2 << " " << (k + 1) % n + 2 << "\n";
    m << "$EndElements\n";
  }
  const RunResult r = runProgram(dir, mesh.string());
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("thermal_solver: " + mesh.string() + ": node 1 is coupled to more than 129 other nodes\n",
            r.err);
  EXPECT_EQ(std::string::npos, r.out.find("iterations: "));
}

// In process: the hook sees the solved field of the linear rod.
TEST(ThermalSolver, HookReceivesTheTemperatures) {
  RunDir dir("time = false\ndirichletGrps = 1 2\ndirichletVals = 0 1\n");
  const fs::path old = fs::current_path();
  fs::current_path(dir.run());
  std::string mesh = meshPath("solver_rod1.msh");
  char program[] = "thermal_solver";
  char* argv[] = {program, &mesh[0], nullptr};
  std::vector<double> temps, xs;
  testing::internal::CaptureStdout();
  const int status = runThermalSolver(2, argv, "thermal_solver",
                                      [&](const FeModel& m, const double* t) {
                                        temps.assign(t, t + m.N);
                                        xs.assign(m.xpoints, m.xpoints + m.N);
                                      });
  const std::string out = testing::internal::GetCapturedStdout();
  fs::current_path(old);
  EXPECT_EQ(0, status);
  EXPECT_NE(std::string::npos, out.find("iterations: "));
  ASSERT_EQ(9u, temps.size());
  for (std::size_t i = 0; i < temps.size(); ++i) EXPECT_NEAR(xs[i] / 2, temps[i], 1e-9) << i;
}
