// Radiation between surfaces as a user runs it: Newton's quadratic
// convergence on a U-channel whose inner faces see each other, the same
// bytes for every thread count, the heat columns of a closed cavity, and
// the bad input refused in one line naming the key.

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "thermal_test_util.h"

namespace {

using namespace thermal_test;

constexpr double SIGMA = 5.670374419e-8;
constexpr double PI = 3.14159265358979323846;

std::vector<double> newtonResiduals(const std::string& log) {
  std::vector<double> residuals;
  const std::regex line("Newton iteration [0-9]+: residual ([-+.eE0-9]+)");
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
    residuals.push_back(std::stod((*it)[1]));
  return residuals;
}

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void copyChannel(const TempDir& dir) {
  std::filesystem::copy_file(std::string(EXAMPLES_DIR) + "/radiating-channel/channel.msh", dir.path() / "channel.msh");
  std::filesystem::copy_file(std::string(EXAMPLES_DIR) + "/radiating-channel/model.txt", dir.path() / "model.txt");
}

// The example: a U-channel in Celsius, its inner faces an open cavity
// with an emissivity of T. Newton converges quadratically with the exact
// Jacobian of the exchange; the log reports the cavity; the heat table has
// its column and closes.
TEST(CavityChannel, NewtonConvergesQuadraticallyAndTheBalanceCloses) {
  TempDir dir;
  copyChannel(dir);
  // A tolerance below what the last step reaches, so that its linear solve
  // is not relaxed to it.
  std::ofstream(dir.path() / "model.txt", std::ios::app) << "nonlinearTol = 1e-13\n";
  const ProgramRun run = runThermal(dir.path(), "-v 3 channel.msh");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::regex_search(run.out, std::regex("cavity 1 \\(open\\): [0-9]+ faces, view factors in [-+.eE0-9]+ s, "
                                                    "largest row deficit [-+.eE0-9]+")))
      << run.out;
  const std::vector<double> r = newtonResiduals(run.out);
  ASSERT_GE(r.size(), 3u) << run.out;
  int quadraticSteps = 0;  // r_k <= 10 r_{k-1}^2 once Newton is close
  for (std::size_t i = 1; i < r.size(); ++i)
    if (r[i - 1] < 0.1 && r[i] > 1e-12) {
      EXPECT_LE(r[i], 10 * r[i - 1] * r[i - 1]) << "not quadratic at iteration " << i << "\n" << run.out;
      ++quadraticSteps;
    }
  EXPECT_GE(quadraticSteps, 2) << run.out;
  EXPECT_EQ(csvHeader(dir.path() / "channel_heat.csv"), "time,base,outside,inside,source,stored,imbalance");
  const std::vector<std::vector<double>> rows = readCsvRows(dir.path() / "channel_heat.csv");
  ASSERT_EQ(rows.size(), 1u);
  const std::vector<double>& h = rows[0];
  EXPECT_GT(h[1], 0.0);  // the base feeds it
  EXPECT_LT(h[3], 0.0);  // the cavity loses to the room through its opening
  EXPECT_LT(std::fabs(h[6]), 1e-8 * h[1]);
}

TEST(CavityChannel, TheResultIsTheSameBytesForEveryThreadCount) {
  std::string first;
  for (const char* threads : {"1", "3", "8"}) {
    TempDir dir;
    copyChannel(dir);
    const ProgramRun run = runThermal(dir.path(), std::string("-q -t ") + threads + " channel.msh");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string bytes = fileText(dir.path() / "channel.vtu") + fileText(dir.path() / "channel_heat.csv");
    if (first.empty()) first = bytes;
    EXPECT_EQ(bytes, first) << threads << " threads";
  }
}

// Concentric cylinders held at fixed temperatures: the two cavity columns
// sum to zero and carry the analytic exchange (faceted perimeters), the
// held groups deliver it.
TEST(CavityCylinders, ClosedCavityColumnsSumToZeroAndCarryTheAnalyticHeat) {
  TempDir dir;
  std::filesystem::copy_file(sourceDir() + "/radiation/circles.msh", dir.path() / "mesh.msh");
  writeText(dir.path(), "model.txt",
            "dirichletGrps = inner outer\n"
            "dirichletVals = 1000 400\n"
            "cavityGrps = inner outer\n"
            "cavityEmissivity = 0.6 0.3\n");
  const ProgramRun run = runThermal(dir.path(), "-q mesh.msh");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(csvHeader(dir.path() / "mesh_heat.csv"),
            "time,inner temperature,outer temperature,inner cavity,outer cavity,source,stored,imbalance");
  const std::vector<double> h = readCsvRows(dir.path() / "mesh_heat.csv").at(0);
  EXPECT_LT(std::fabs(h[3] + h[4]), 1e-12 * std::fabs(h[3]));
  const double A1 = 2 * PI * 0.5, A2 = 2 * PI * 1.0;
  const double q = SIGMA * (std::pow(1000.0, 4) - std::pow(400.0, 4)) * A1 / (1 / 0.6 + A1 / A2 * (1 / 0.3 - 1));
  EXPECT_NEAR(-h[3] / q, 1.0, 2e-3);  // the true perimeters: to the faceting error
  EXPECT_NEAR(h[1], -h[3], 1e-8 * q);
  EXPECT_NEAR(h[2], -h[4], 1e-8 * q);
}

TEST(CavityBadInput, EachIsOneLineNamingTheKey) {
  const struct {
    const char* mesh;
    const char* model;
    const char* key;
  } cases[] = {
      {"circles.msh", "dirichletGrps = inner outer\ndirichletVals = 1000 400\ncavityGrps = inner outer\ncavityEmissivity = 1.5 0.3\n", "cavityEmissivity"},
      {"circles.msh", "dirichletGrps = inner outer\ndirichletVals = 1000 400\ncavityGrps = inner outer\ncavityEmissivity = 0.5 2-T/1000\n", "cavityEmissivity"},
      {"circles.msh", "dirichletGrps = inner outer\ndirichletVals = 1000 400\ncavityGrps = bodies\ncavityEmissivity = 0.5\n", "cavityGrps"},
      {"interface.msh", "dirichletGrps = left right\ndirichletVals = 1000 400\ncavityGrps = middle\ncavityEmissivity = 0.5\n", "cavityGrps"},
      {"circles.msh", "dirichletGrps = inner outer\ndirichletVals = 100 -20\ncavityGrps = inner outer\ncavityEmissivity = 0.5 0.5\n", "absoluteZero"},
      {"circles.msh", "dirichletGrps = inner outer\ndirichletVals = 1000 400\ncavityGrps = inner outer\ncavityEmissivity = 0.5 0.5\ncavityAmbient = 1 2\n", "cavityAmbient"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    TempDir dir;
    std::filesystem::copy_file(sourceDir() + "/radiation/" + c.mesh, dir.path() / "mesh.msh");
    writeText(dir.path(), "model.txt", c.model);
    const ProgramRun run = runThermal(dir.path(), "-q mesh.msh");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(c.key), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

}  // namespace
