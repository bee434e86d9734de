// The thermal program against analytic solutions and published benchmarks:
// the NAFEMS T3 and T4 targets, a semi-infinite slab and a decaying mode,
// and the convergence rates of linear and quadratic elements.
#include <cmath>
#include <string>
#include <vector>

#include "thermal_test_util.h"

namespace {

using namespace thermal_test;

// The probe values of the output row at time t.
std::vector<double> probesAt(const std::filesystem::path& csv, double t) {
  for (const std::vector<double>& row : readCsvRows(csv))
    if (!row.empty() && std::fabs(row[0] - t) <= 1e-9 * std::max(1.0, std::fabs(t)))
      return std::vector<double>(row.begin() + 1, row.end());
  return {};
}

// Runs thermal on mesh.msh in dir with model text and one probe; returns
// the probe's value at time t.
double probeValue(const TempDir& dir, const std::string& model, const std::string& probe, double t,
                  const std::string& extra = "") {
  writeText(dir.path(), "model.txt", model);
  const ProgramRun run = runThermal(dir.path(), "-q --probe " + probe + " " + extra + " mesh.msh");
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<double> values = probesAt(dir.path() / "mesh_probes.csv", t);
  EXPECT_EQ(values.size(), 1u) << "no probe row at t = " << t;
  return values.empty() ? NAN : values[0];
}

// NAFEMS T3: one-dimensional transient conduction in a bar, 36.60 C at
// x = 0.08 m, t = 32 s.
TEST(Nafems, T3TransientBar) {
  TempDir dir;
  makeMesh(dir.path(), "verification/rod.geo", "-1 -order 2 -setnumber L 0.1 -setnumber n 20", "mesh.msh");
  const double value = probeValue(dir,
                                  "time = true\n"
                                  "dt = 0.1\n"
                                  "steps = 320\n"
                                  "theta = 0.5\n"
                                  "outputEvery = 320\n"
                                  "dirichletGrps = A B\n"
                                  "dirichletVals = 0 100*sin(pi*t/40)\n"
                                  "conductivity = 35\n"
                                  "density = 7200\n"
                                  "capacity = 440.5\n",
                                  "0.08,0,0", 32.0);
  const double target = 36.60;
  EXPECT_NEAR(value, target, 0.01 * target) << "reached " << value << " C, target " << target << " C, error "
                                            << 100 * (value - target) / target << " %";
}

// NAFEMS T4: two-dimensional heat transfer with convection, 18.25 C at E.
TEST(Nafems, T4PlateWithConvection) {
  TempDir dir;
  makeMesh(dir.path(), "verification/nafems_t4.geo", "-2 -order 2 -setnumber h 0.02", "mesh.msh");
  const double value = probeValue(dir,
                                  "time = false\n"
                                  "dirichletGrps = AB\n"
                                  "dirichletVals = 100\n"
                                  "convectionGrps = BC CD\n"
                                  "convectionVals = 750 750\n"
                                  "convectionTemps = 0 0\n"
                                  "conductivity = 52\n",
                                  "0.6,0.2,0", 0.0);
  const double target = 18.25;
  EXPECT_NEAR(value, target, 0.01 * target) << "reached " << value << " C, target " << target << " C, error "
                                            << 100 * (value - target) / target << " %";
}

// A semi-infinite slab whose surface steps from 0 to 1 at t = 0:
// T = erfc(x / (2 sqrt(alpha t))).
TEST(Analytic, SemiInfiniteSlabStep) {
  TempDir dir;
  makeMesh(dir.path(), "verification/rod.geo", "-1 -order 2 -setnumber L 1 -setnumber n 200", "mesh.msh");
  const double t = 0.01;
  const double value = probeValue(dir,
                                  "time = true\n"
                                  "dt = 1e-5\n"
                                  "steps = 1000\n"
                                  "outputEvery = 1000\n"
                                  "dirichletGrps = A\n"
                                  "dirichletVals = 1\n",
                                  "0.1,0,0", t);
  const double exact = std::erfc(0.1 / (2 * std::sqrt(t)));
  EXPECT_NEAR(value, exact, 2e-3) << "erfc solution " << exact;
}

// sin(pi x) between two ends held at 0 decays as exp(-pi^2 alpha t).
TEST(Analytic, DecayingSineMode) {
  TempDir dir;
  makeMesh(dir.path(), "verification/rod.geo", "-1 -order 2 -setnumber L 1 -setnumber n 50", "mesh.msh");
  const double t = 0.1;
  const double value = probeValue(dir,
                                  "time = true\n"
                                  "dt = 1e-3\n"
                                  "steps = 100\n"
                                  "theta = 0.5\n"
                                  "outputEvery = 100\n"
                                  "initialTemp = sin(pi*x)\n"
                                  "dirichletGrps = A B\n"
                                  "dirichletVals = 0 0\n"
                                  "density = 2\n"
                                  "capacity = 0.5\n",
                                  "0.5,0,0", t);
  const double exact = std::exp(-M_PI * M_PI * t);
  EXPECT_NEAR(value, exact, 1e-4 * exact);
}

// Convergence of the nodal error on a sine solution with a source: about
// 4x per halving of h for linear elements, about 8x for quadratic ones.
struct RateCase {
  const char* name;
  const char* geo;
  const char* meshOptions;  // gmsh options but the divisions
  int coarseN;              // divisions per side of the coarsest mesh
  const char* model;
  const char* exact;
  double minRate;  // smallest accepted error ratio per halving
};

const char* const SQUARE_SINE =
    "dirichletGrps = bottom right top left\n"
    "dirichletVals = 0 0 0 0\n"
    "sourceGrps = square\n"
    "sourceVals = 2*pi^2*sin(pi*x)*sin(pi*y)\n";
const char* const CUBE_SINE =
    "dirichletGrps = faces\n"
    "dirichletVals = 0\n"
    "sourceGrps = cube\n"
    "sourceVals = 3*pi^2*sin(pi*x)*sin(pi*y)*sin(pi*z)\n";
const char* const SQUARE_EXACT = "sin(pi*x)*sin(pi*y)";
const char* const CUBE_EXACT = "sin(pi*x)*sin(pi*y)*sin(pi*z)";

void PrintTo(const RateCase& c, std::ostream* os);

class ConvergenceRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(ConvergenceRate, NodalErrorFallsWithH) {
  if (!haveMeshio()) GTEST_SKIP() << "meshio is not installed for " << PYTHON_EXE;
  const RateCase& c = GetParam();
  std::vector<double> errors;
  for (int n : {c.coarseN, 2 * c.coarseN, 4 * c.coarseN}) {
    TempDir dir;
    makeMesh(dir.path(), c.geo, std::string(c.meshOptions) + " -setnumber n " + std::to_string(n), "mesh.msh");
    writeText(dir.path(), "model.txt", c.model);
    const ProgramRun run = runThermal(dir.path(), "-q mesh.msh");
    ASSERT_EQ(run.status, 0) << run.err;
    errors.push_back(fieldError(dir.path() / "mesh.vtu", c.exact).maxError);
    ASSERT_GE(errors.back(), 0) << "result not readable";
  }
  const double rate1 = errors[0] / errors[1];
  const double rate2 = errors[1] / errors[2];
  EXPECT_GT(rate1, c.minRate) << "errors " << errors[0] << " " << errors[1] << " " << errors[2];
  EXPECT_GT(rate2, c.minRate) << "errors " << errors[0] << " " << errors[1] << " " << errors[2];
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ConvergenceRate,
    ::testing::Values(
        RateCase{"Triangles", "verification/square.geo", "-2", 8, SQUARE_SINE, SQUARE_EXACT, 3.5},
        RateCase{"QuadraticTriangles", "verification/square.geo", "-2 -order 2", 4, SQUARE_SINE, SQUARE_EXACT, 7.0},
        RateCase{"Quadrangles", "verification/square.geo", "-2 -setnumber quad 1", 8, SQUARE_SINE, SQUARE_EXACT,
                 3.5},
        RateCase{"QuadraticQuadrangles", "verification/square.geo", "-2 -order 2 -setnumber quad 1", 4,
                 SQUARE_SINE, SQUARE_EXACT, 7.0},
        RateCase{"Tetrahedra", "verification/cube.geo", "-3", 4, CUBE_SINE, CUBE_EXACT, 3.3},
        RateCase{"QuadraticTetrahedra", "verification/cube.geo", "-3 -order 2", 2, CUBE_SINE, CUBE_EXACT, 7.0}),
    [](const ::testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

// Short names in the test list instead of the parameter's bytes.
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

}  // namespace
