// The nonlinear solver as a user runs it: radiation and conductivities of
// T against exact solutions, Newton's convergence, the heat balance of
// every boundary, kelvin against Celsius, and the bad input it refuses.
#include <cmath>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "thermal_test_util.h"

namespace {

using namespace thermal_test;

constexpr double SIGMA = 5.670374419e-8;

// The probe values of the output row at time t.
std::vector<double> probesAt(const std::filesystem::path& csv, double t) {
  for (const std::vector<double>& row : readCsvRows(csv))
    if (!row.empty() && std::fabs(row[0] - t) <= 1e-9 * std::max(1.0, std::fabs(t)))
      return std::vector<double>(row.begin() + 1, row.end());
  return {};
}

// The relative residuals of the Newton iterations in a log at verbosity 3.
std::vector<double> newtonResiduals(const std::string& log) {
  std::vector<double> residuals;
  const std::regex line("Newton iteration [0-9]+: residual ([-+.eE0-9]+)");
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
    residuals.push_back(std::stod((*it)[1]));
  return residuals;
}

std::string sequence(const std::vector<double>& values) {
  std::ostringstream s;
  for (const double v : values) s << " " << v;
  return s.str();
}

// Runs thermal on mesh.msh in dir; fails the test unless it exits 0.
ProgramRun runModel(const TempDir& dir, const std::string& model, const std::string& args) {
  writeText(dir.path(), "model.txt", model);
  const ProgramRun run = runThermal(dir.path(), args + " mesh.msh");
  EXPECT_EQ(run.status, 0) << run.err;
  return run;
}

// A rod held at T0 at x = 0 and radiating at x = L: the profile is linear,
// so P1 and P2 give the end temperature Ts, the root of
// k (T0 - Ts) / L = eps sigma (Ts^4 - Tsur^4), and Newton converges
// quadratically.
class RadiatingRod : public ::testing::TestWithParam<int> {};

TEST_P(RadiatingRod, ExactEndTemperatureAndQuadraticNewton) {
  const double k = 50, L = 0.1, T0 = 1000, eps = 0.8, Tsur = 300;
  double Ts = T0;  // Newton on the scalar equation
  for (int i = 0; i < 50; ++i)
    Ts -= (k * (Ts - T0) / L + eps * SIGMA * (std::pow(Ts, 4) - std::pow(Tsur, 4))) /
          (k / L + 4 * eps * SIGMA * std::pow(Ts, 3));
  TempDir dir;
  makeMesh(dir.path(), "verification/rod.geo",
           "-1 -order " + std::to_string(GetParam()) + " -setnumber L 0.1 -setnumber n 4", "mesh.msh");
  const ProgramRun run = runModel(dir,
                                  "dirichletGrps = A\n"
                                  "dirichletVals = 1000\n"
                                  "radiationGrps = B\n"
                                  "radiationEmissivity = 0.8\n"
                                  "radiationTemps = 300\n"
                                  "conductivity = 50\n"
                                  "initialTemp = 1000\n",
                                  "-v 3 --probe 0.1,0,0");
  const std::vector<double> end = probesAt(dir.path() / "mesh_probes.csv", 0.0);
  ASSERT_EQ(end.size(), 1u);
  EXPECT_NEAR(end[0], Ts, 1e-8 * Ts);

  const std::vector<double> r = newtonResiduals(run.out);
  ASSERT_GE(r.size(), 3u) << run.out;
  EXPECT_LE(r.back(), 1e-8) << "residuals" << sequence(r);
  int quadraticSteps = 0;  // r_k <= r_{k-1}^2 once Newton is close
  for (std::size_t i = 1; i < r.size(); ++i)
    if (r[i - 1] < 0.1 && r[i] > 1e-14) {
      EXPECT_LE(r[i], r[i - 1] * r[i - 1]) << "not quadratic at iteration " << i << "; residuals" << sequence(r);
      ++quadraticSteps;
    }
  EXPECT_GE(quadraticSteps, 2) << "residuals" << sequence(r);
}

INSTANTIATE_TEST_SUITE_P(Orders, RadiatingRod, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return "P" + std::to_string(info.param); });

// k = k0 (1 + beta T) with T = 0 at x = 0 and 100 at x = 1: the Kirchhoff
// transform k0 (T + beta T^2 / 2) is linear in x, so
// T = 100 (sqrt(1 + 3 x) - 1) for beta = 0.01.
const char* const KIRCHHOFF_EXACT = "100*(sqrt(1+3*x)-1)";

TEST(Kirchhoff, RodIsExactAtTheNodes) {
  if (!haveMeshio()) GTEST_SKIP() << "meshio is not installed for " << PYTHON_EXE;
  TempDir dir;
  makeMesh(dir.path(), "verification/rod.geo", "-1 -setnumber L 1 -setnumber n 5", "mesh.msh");
  runModel(dir,
           "dirichletGrps = A B\n"
           "dirichletVals = 0 100\n"
           "conductivity = 2*(1+0.01*T)\n",
           "-q");
  const FieldError e = fieldError(dir.path() / "mesh.vtu", KIRCHHOFF_EXACT);
  ASSERT_EQ(e.nodes, 6);
  EXPECT_LE(e.maxError, 1e-7 * e.maxExact);
}

// The same on an unstructured square with insulated sides: the nodal error
// falls about 4x per halving of h with P1, faster with P2.
struct KirchhoffRate {
  const char* name;
  const char* meshOptions;
  double coarseH;
  double minRate;
};

void PrintTo(const KirchhoffRate& c, std::ostream* os) { *os << c.name; }

class KirchhoffSquare : public ::testing::TestWithParam<KirchhoffRate> {};

TEST_P(KirchhoffSquare, NodalErrorFallsWithH) {
  if (!haveMeshio()) GTEST_SKIP() << "meshio is not installed for " << PYTHON_EXE;
  const KirchhoffRate& c = GetParam();
  std::vector<double> errors;
  for (const double h : {c.coarseH, c.coarseH / 2, c.coarseH / 4}) {
    TempDir dir;
    std::ostringstream options;
    options << c.meshOptions << " -setnumber h " << h;
    makeMesh(dir.path(), "verification/square.geo", options.str(), "mesh.msh");
    runModel(dir,
             "dirichletGrps = left right\n"
             "dirichletVals = 0 100\n"
             "conductivity = 2*(1+0.01*T)\n"
             "nonlinearTol = 1e-12\n",
             "-q");
    errors.push_back(fieldError(dir.path() / "mesh.vtu", KIRCHHOFF_EXACT).maxError);
    ASSERT_GE(errors.back(), 0) << "result not readable";
  }
  const std::string all = "errors" + sequence(errors);
  EXPECT_GT(errors[0] / errors[1], c.minRate) << all;
  EXPECT_GT(errors[1] / errors[2], c.minRate) << all;
}

INSTANTIATE_TEST_SUITE_P(Orders, KirchhoffSquare,
                         ::testing::Values(KirchhoffRate{"P1", "-2", 0.1, 3.0},
                                           KirchhoffRate{"P2", "-2 -order 2", 0.2, 5.0}),
                         [](const ::testing::TestParamInfo<KirchhoffRate>& info) {
                           return std::string(info.param.name);
                         });

// A small, highly conductive rod radiating from both ends to T_sur = 0:
// T(t) = T0 (1 + 3 a T0^3 t)^(-1/3), a = eps sigma A / (rho c V). Backward
// Euler with implicit radiation lags behind the exact cooling (a positive
// error; an explicit or lagged T^3 would cool too fast) by an error that
// halves with dt.
TEST(RadiativeCooling, BackwardEulerErrorHalvesWithDt) {
  const double T0 = 1000, rhoC = 1000, L = 1, tEnd = 3;
  const double a = SIGMA * 2 / (rhoC * L);
  const double exact = T0 * std::pow(1 + 3 * a * std::pow(T0, 3) * tEnd, -1.0 / 3.0);
  std::vector<double> errors;
  for (const int steps : {10, 20, 40}) {
    TempDir dir;
    makeMesh(dir.path(), "verification/rod.geo", "-1 -setnumber L 1 -setnumber n 2", "mesh.msh");
    std::ostringstream model;
    model << "time = true\ndt = " << tEnd / steps << "\nsteps = " << steps << "\noutputEvery = " << steps
          << "\nradiationGrps = A B\nradiationEmissivity = 1 1\nradiationTemps = 0 0\n"
          << "conductivity = 1e8\ndensity = 1000\ncapacity = 1\ninitialTemp = 1000\n";
    runModel(dir, model.str(), "-q --probe 0.5,0,0");
    const std::vector<double> values = probesAt(dir.path() / "mesh_probes.csv", tEnd);
    ASSERT_EQ(values.size(), 1u);
    errors.push_back(values[0] - exact);
  }
  const std::string all = "errors" + sequence(errors) + " against " + std::to_string(exact);
  for (const double e : errors) EXPECT_GT(e, 0.0) << all;
  EXPECT_LT(errors[0], 0.02 * exact) << all;
  for (std::size_t i = 1; i < errors.size(); ++i) {
    EXPECT_GT(errors[i - 1] / errors[i], 1.8) << all;
    EXPECT_LT(errors[i - 1] / errors[i], 2.2) << all;
  }
}

// Every row of BASE_heat.csv closes: |imbalance| at the solver tolerance
// relative to the largest term. Returns the rows.
std::vector<std::vector<double>> expectBalanceCloses(const std::filesystem::path& csv, double tolerance) {
  const std::vector<std::vector<double>> rows = readCsvRows(csv);
  for (const std::vector<double>& row : rows) {
    double largest = 0;
    for (std::size_t c = 1; c + 1 < row.size(); ++c) largest = std::max(largest, std::fabs(row[c]));
    EXPECT_GT(largest, 0.0);
    EXPECT_LE(std::fabs(row.back()), tolerance * largest) << "row at t = " << row[0] << ", header "
                                                          << csvHeader(csv);
  }
  return rows;
}

TEST(HeatBalance, ClosesInThreeDimensionsWithEveryBoundaryKind) {
  TempDir dir;
  makeMesh(dir.path(), "nonlinear/box.geo", "-3 -setnumber h 0.125", "mesh.msh");
  runModel(dir,
           "dirichletGrps = x0\n"
           "dirichletVals = 400\n"
           "heatFluxGrps = x1\n"
           "heatFluxVals = 2000\n"
           "convectionGrps = y0\n"
           "convectionVals = 20\n"
           "convectionTemps = 300\n"
           "radiationGrps = y1 z1\n"
           "radiationEmissivity = 0.7 1\n"
           "radiationTemps = 300 250+100*x\n"
           "sourceGrps = box\n"
           "sourceVals = 1000\n"
           "conductivity = 10*(1+1e-3*T)\n"
           "initialTemp = 400\n",
           "-q");
  EXPECT_EQ(csvHeader(dir.path() / "mesh_heat.csv"), "time,x0,x1,y0,y1,z1,source,stored,imbalance");
  const auto rows = expectBalanceCloses(dir.path() / "mesh_heat.csv", 1e-8);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_LT(rows[0][4], 0.0) << "y1 radiates heat out";
}

TEST(HeatBalance, ClosesOnEveryStepOfATransientRun) {
  TempDir dir;
  makeMesh(dir.path(), "verification/square.geo", "-2 -setnumber h 0.1", "mesh.msh");
  runModel(dir,
           "time = true\n"
           "dt = 50\n"
           "steps = 6\n"
           "outputEvery = 2\n"
           "theta = 0.5\n"
           "dirichletGrps = left\n"
           "dirichletVals = 600\n"
           "heatFluxGrps = bottom\n"
           "heatFluxVals = 500\n"
           "convectionGrps = right\n"
           "convectionVals = 15\n"
           "convectionTemps = 300\n"
           "radiationGrps = top\n"
           "radiationEmissivity = 0.9\n"
           "radiationTemps = 300\n"
           "conductivity = 5*(1+1e-3*T)\n"
           "density = 100\n"
           "capacity = 500*(1+5e-4*T)\n"
           "initialTemp = 300\n",
           "-q");
  const auto rows = expectBalanceCloses(dir.path() / "mesh_heat.csv", 1e-7);
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& row : rows) EXPECT_GT(row[6], 0.0) << "the body heats up";
}

// Newton's iterations, the line search and the hierarchy reuse decide by
// norms summed in a fixed order: the same bytes for every thread count.
TEST(Determinism, SameBytesForEveryThreadCount) {
  TempDir dir;
  makeMesh(dir.path(), "verification/square.geo", "-2 -order 2 -setnumber h 0.1", "mesh.msh");
  writeText(dir.path(), "model.txt",
            "time = true\ndt = 20\nsteps = 3\n"
            "dirichletGrps = left\ndirichletVals = 900\n"
            "radiationGrps = right top\nradiationEmissivity = 0.8 0.6\nradiationTemps = 300 300\n"
            "conductivity = 30*(1-3e-4*T)\ncapacity = 500*(1+2e-4*T)\ninitialTemp = 300\n");
  for (const int threads : {1, 2, 5}) {
    const ProgramRun r = runThermal(dir.path(), "-q -t " + std::to_string(threads) + " -o t" +
                                                    std::to_string(threads) + " --format vtu,msh mesh.msh");
    ASSERT_EQ(r.status, 0) << r.err;
  }
  for (const char* file : {".msh", "_heat.csv", "_000003.vtu"}) {
    ASSERT_TRUE(std::filesystem::exists(dir.path() / (std::string("t1") + file))) << file;
    for (const char* other : {"t2", "t5"})
      EXPECT_EQ(test_util::readFile(dir.path() / (std::string("t1") + file)),
                test_util::readFile(dir.path() / (std::string(other) + file)))
          << other << file;
  }
}

// The same model in kelvin and in Celsius (absoluteZero = -273.15, every
// temperature shifted): fields that differ by 273.15.
TEST(Units, KelvinAndCelsiusDifferBy27315) {
  const std::string probes = "--probe 0.5,0.5,0 --probe 1,1,0 --probe 0.9,0.1,0";
  auto run = [&](const std::string& model) {
    TempDir dir;
    makeMesh(dir.path(), "verification/square.geo", "-2 -setnumber h 0.1", "mesh.msh");
    runModel(dir, model, "-q " + probes);
    return probesAt(dir.path() / "mesh_probes.csv", 0.0);
  };
  const std::vector<double> kelvin = run(
      "dirichletGrps = left\ndirichletVals = 600\n"
      "convectionGrps = top\nconvectionVals = 10\nconvectionTemps = 350\n"
      "radiationGrps = right\nradiationEmissivity = 0.9\nradiationTemps = 300\n"
      "conductivity = 20*(1+5e-4*T)\ninitialTemp = 600\n");
  const std::vector<double> celsius = run(
      "absoluteZero = -273.15\n"
      "dirichletGrps = left\ndirichletVals = 326.85\n"
      "convectionGrps = top\nconvectionVals = 10\nconvectionTemps = 76.85\n"
      "radiationGrps = right\nradiationEmissivity = 0.9\nradiationTemps = 26.85\n"
      "conductivity = 20*(1+5e-4*(T+273.15))\ninitialTemp = 326.85\n");
  ASSERT_EQ(kelvin.size(), 3u);
  ASSERT_EQ(celsius.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(kelvin[i] - celsius[i], 273.15, 1e-5) << "probe " << i;
  EXPECT_LT(kelvin[2], 590.0) << "the radiating corner cools";
}

// Bad nonlinear input: one line naming the key and the group, exit 1,
// before any solve and any file.
struct BadInput {
  const char* what;
  const char* model;  // replaces lines of the base model below
  const char* key;
  const char* group;
};

const char* const BASE_MODEL =
    "dirichletGrps = left\n"
    "dirichletVals = 400\n"
    "radiationGrps = right\n"
    "radiationEmissivity = 0.8\n"
    "radiationTemps = 300\n"
    "initialTemp = 400\n";

// The base model with each line of changes replacing the base's line of
// the same key, or added when the base has none (a key may be given once).
std::string withLines(const std::string& base, const std::string& changes) {
  std::string model = base;
  std::istringstream in(changes);
  for (std::string line; std::getline(in, line);) {
    const std::string key = line.substr(0, line.find(' '));
    const std::regex old("(^|\n)" + key + " =[^\n]*\n");
    if (std::regex_search(model, old)) model = std::regex_replace(model, old, "$1" + line + "\n");
    else model += line + "\n";
  }
  return model;
}

TEST(BadInput, EachIsOneClearLineBeforeAnySolve) {
  const BadInput cases[] = {
      {"emissivity above 1", "radiationEmissivity = 1.5\n", "radiationEmissivity", "right"},
      {"emissivity 0", "radiationEmissivity = 0\n", "radiationEmissivity", "right"},
      {"emissivity of x above 1 on the group", "radiationEmissivity = 0.5+x\n", "radiationEmissivity", "right"},
      {"a group without surrounding temperature",
       "radiationGrps = right top\nradiationEmissivity = 0.8 0.8\nradiationTemps = 300\n", "radiationTemps", "top"},
      {"no surrounding temperature at all", "radiationTemps = 300\nradiationGrps = right\n", "radiationTemps",
       "right"},
      {"surroundings below absolute zero", "radiationTemps = -5\n", "radiationTemps", "right"},
      {"prescribed value below absolute zero in Celsius", "absoluteZero = -273.15\ndirichletVals = -300\n",
       "dirichletVals", "left"},
      {"initial field below absolute zero", "initialTemp = -1\n", "initialTemp", "absoluteZero"},
      {"conductivity negative at the initial field", "conductivity = 1-0.01*T\n", "conductivity", "all"},
      {"conductivity of a group negative at the initial field",
       "materialGrps = square\nconductivity = 2-0.01*T\n", "conductivity", "square"},
  };
  TempDir dir;
  makeMesh(dir.path(), "verification/square.geo", "-2 -setnumber h 0.25", "mesh.msh");
  for (const BadInput& c : cases) {
    std::string model = BASE_MODEL;
    if (std::string(c.what) == "no surrounding temperature at all")
      model = std::regex_replace(model, std::regex("radiationTemps = 300\n"), "");
    else
      model = withLines(model, c.model);
    writeText(dir.path(), "model.txt", model);
    const ProgramRun r = runThermal(dir.path(), "mesh.msh");
    EXPECT_EQ(r.status, 1) << c.what << "\n" << r.err;
    EXPECT_EQ(test_util::splitLines(r.err).size(), 1u) << c.what << "\n" << r.err;
    EXPECT_EQ(r.err.rfind("thermal: model.txt:", 0), 0u) << c.what << ": no file and line\n" << r.err;
    EXPECT_NE(r.err.find(c.key), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.group), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_EQ(r.out.find("steady solve"), std::string::npos) << c.what << "\n" << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "mesh.vtu")) << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "mesh_heat.csv")) << c.what;
  }
}

// A step that does not converge ends the run with status 3 and keeps what
// was computed before it.
TEST(NotConverged, ExitThreeWithTheFieldBeforeIt) {
  TempDir dir;
  makeMesh(dir.path(), "verification/square.geo", "-2 -setnumber h 0.25", "mesh.msh");
  writeText(dir.path(), "model.txt",
            "time = true\ndt = 1\nsteps = 3\noutputEvery = 10\n"
            "dirichletGrps = left\ndirichletVals = 300+1000*max(t-1.5,0)\n"
            "radiationGrps = right\nradiationEmissivity = 1\nradiationTemps = 300\n"
            "conductivity = 1+1e-3*T\ninitialTemp = 300\nnonlinearMaxIter = 1\n");
  const ProgramRun r = runThermal(dir.path(), "mesh.msh");
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("nonlinearMaxIter"), std::string::npos) << r.err;
  // step 1 stays at 300 (converged at once), step 2 fails: step 1 is written
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "mesh_000000.vtu"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "mesh_000001.vtu"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "mesh_000002.vtu"));
}

// Boundary values of T on a rod held at T0 at x = 0 (k = 50, L = 0.1): the
// profile stays linear, so P1 gives the end temperature Ts exactly, the
// root of k (Ts - T0) / L = q_in(Ts), q_in the heat the end condition brings
// in; tables give the same as the expressions they tabulate. Newton's
// residuals fall quadratically (shown when they do not).
struct EndOfT {
  const char* name;
  const char* condition;  // the model lines of group B
  double T0;
  double (*heatIn)(double Ts);
  bool linear;  // one Newton step solves it
};

void PrintTo(const EndOfT& c, std::ostream* os) { *os << c.name; }

class BoundaryOfT : public ::testing::TestWithParam<EndOfT> {};

TEST_P(BoundaryOfT, ExactEndTemperatureAndQuadraticNewton) {
  const EndOfT& c = GetParam();
  const double k = 50, L = 0.1;
  double Ts = c.T0;  // Newton on the scalar equation, its slope by a difference
  auto f = [&](double T) { return k * (T - c.T0) / L - c.heatIn(T); };
  for (int i = 0; i < 60; ++i) Ts -= f(Ts) * 1e-6 / (f(Ts + 1e-6) - f(Ts));
  TempDir dir;
  makeMesh(dir.path(), "verification/rod.geo", "-1 -setnumber L 0.1 -setnumber n 4", "mesh.msh");
  const ProgramRun run = runModel(dir,
                                  "dirichletGrps = A\ndirichletVals = " + std::to_string(c.T0) + "\n" +
                                      c.condition + "conductivity = 50\ninitialTemp = " + std::to_string(c.T0) +
                                      "\nnonlinearTol = 1e-12\n",
                                  "-v 3 --probe 0.1,0,0");
  const std::vector<double> end = probesAt(dir.path() / "mesh_probes.csv", 0.0);
  ASSERT_EQ(end.size(), 1u);
  std::cout << c.name << ": Ts " << end[0] << " (exact " << Ts << ", error " << end[0] - Ts << ")\n";
  EXPECT_NEAR(end[0], Ts, 1e-9 * std::fabs(Ts));
  const std::vector<double> r = newtonResiduals(run.out);
  ASSERT_GE(r.size(), 2u) << run.out;
  EXPECT_LE(r.back(), 1e-10) << "residuals" << sequence(r);
  if (c.linear) {
    EXPECT_LE(r.size(), 3u) << "residuals" << sequence(r);
    return;
  }
  int quadraticSteps = 0;  // r_k <= r_{k-1}^2 once Newton is close
  for (std::size_t i = 1; i < r.size(); ++i)
    if (r[i - 1] < 0.1 && r[i] > 1e-14) {
      EXPECT_LE(r[i], 10 * r[i - 1] * r[i - 1]) << "not quadratic at iteration " << i << "; residuals" << sequence(r);
      ++quadraticSteps;
    }
  EXPECT_GE(quadraticSteps, 1) << "residuals" << sequence(r);
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, BoundaryOfT,
    ::testing::Values(
        EndOfT{"ConvectionOfT", "convectionGrps = B\nconvectionVals = 10+0.5*T\nconvectionTemps = 20\n", 400,
               [](double T) { return (10 + 0.5 * T) * (20 - T); }, false},
        EndOfT{"ConvectionTable", "convectionGrps = B\nconvectionVals = table(T,0,10,1000,510)\nconvectionTemps = 20\n",
               400, [](double T) { return (10 + 0.5 * T) * (20 - T); }, false},
        EndOfT{"FluxTable", "heatFluxGrps = B\nheatFluxVals = table(T,0,5000,400,-1000)\n", 100,
               [](double T) { return 5000 - 15 * T; }, true},
        EndOfT{"EmissivityOfT",
               "radiationGrps = B\nradiationEmissivity = 0.3+0.0005*T\nradiationTemps = 300\n", 1000,
               [](double T) { return (0.3 + 0.0005 * T) * SIGMA * (std::pow(300.0, 4) - std::pow(T, 4)); }, false}),
    [](const ::testing::TestParamInfo<EndOfT>& info) { return std::string(info.param.name); });

// k = table(T, 0, 1, 100, 3), i.e. 1 + 0.02 T on the range the field takes,
// with T = 0 at x = 0 and 100 at x = 1: the Kirchhoff transform
// T + 0.01 T^2 is linear in x, so T = 50 (sqrt(1 + 8 x) - 1) at the nodes.
TEST(Kirchhoff, TabulatedConductivityIsExactAtTheNodes) {
  if (!haveMeshio()) GTEST_SKIP() << "meshio is not installed for " << PYTHON_EXE;
  TempDir dir;
  makeMesh(dir.path(), "verification/rod.geo", "-1 -setnumber L 1 -setnumber n 5", "mesh.msh");
  runModel(dir,
           "dirichletGrps = A B\n"
           "dirichletVals = 0 100\n"
           "conductivity = table(T,0,1,100,3)\n"
           "nonlinearTol = 1e-12\n",
           "-q");
  const FieldError e = fieldError(dir.path() / "mesh.vtu", "50*(sqrt(1+8*x)-1)");
  std::cout << "tabulated k: max nodal error " << e.maxError << " of " << e.maxExact << "\n";
  EXPECT_LE(e.maxError, 1e-9 * e.maxExact);
}

// A steady nonlinear model starts Newton's method from initialTemp: started
// at the answer (the linear profile of RadiatingRod's end temperature) it
// takes no step, started far off it takes several.
TEST(InitialTemp, IsNewtonsStartingGuessWhenSteady) {
  TempDir dir;
  makeMesh(dir.path(), "verification/rod.geo", "-1 -setnumber L 0.1 -setnumber n 4", "mesh.msh");
  const std::string model =
      "dirichletGrps = A\ndirichletVals = 1000\nradiationGrps = B\nradiationEmissivity = 0.8\n"
      "radiationTemps = 300\nconductivity = 50\n";
  const ProgramRun far = runModel(dir, model + "initialTemp = 300\n", "-v 3 --probe 0.1,0,0");
  const double Ts = probesAt(dir.path() / "mesh_probes.csv", 0.0).at(0);
  std::ostringstream profile;
  profile.precision(17);
  profile << "initialTemp = 1000+(" << Ts << "-1000)*x/0.1\n";
  const ProgramRun near = runModel(dir, model + profile.str(), "-v 3");
  const std::vector<double> rFar = newtonResiduals(far.out), rNear = newtonResiduals(near.out);
  EXPECT_GE(rFar.size(), 4u) << "residuals" << sequence(rFar);
  ASSERT_GE(rNear.size(), 1u) << near.out;
  EXPECT_LE(rNear.size(), 2u) << "residuals" << sequence(rNear);
  EXPECT_LE(rNear.front(), 1e-8) << "residuals" << sequence(rNear);
}

}  // namespace
