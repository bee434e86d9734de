// Axisymmetry, anisotropic conductivity, the heat of fixed-temperature
// groups that share nodes, and point loads, each against an exact solution
// through the program as a user runs it. Each test prints its errors.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "thermal_test_util.h"

namespace {

using namespace thermal_test;

constexpr double PI = 3.14159265358979323846;

// The last row of BASE_heat.csv by column name.
struct HeatRow {
  std::vector<std::string> names;
  std::vector<double> values;
  double operator[](const std::string& name) const {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return values[i];
    ADD_FAILURE() << "no heat column " << name;
    return NAN;
  }
};

HeatRow lastHeatRow(const std::filesystem::path& csv) {
  HeatRow row;
  std::istringstream header(csvHeader(csv));
  for (std::string name; std::getline(header, name, ',');) row.names.push_back(name);
  const std::vector<std::vector<double>> rows = readCsvRows(csv);
  if (!rows.empty()) row.values = rows.back();
  return row;
}

// Runs thermal on mesh.msh in dir; fails the test unless it exits 0.
ProgramRun runModel(const TempDir& dir, const std::string& model, const std::string& args = "-q") {
  writeText(dir.path(), "model.txt", model);
  const ProgramRun run = runThermal(dir.path(), args + " mesh.msh");
  EXPECT_EQ(run.status, 0) << run.err;
  return run;
}

double rate(double coarse, double fine) { return std::log2(coarse / fine); }

// ------------------------------------------------------------ axisymmetry

// A tube a <= r <= b, held at Ta inside and Tb outside: T = Ta + (Tb - Ta)
// ln(r/a) / ln(b/a), the heat 2 pi L k (Ta - Tb) / ln(b/a) in through the
// inner face and out through the outer.
struct TubeCase {
  int order;
  double minRate;
};

class AxisymmetricTube : public ::testing::TestWithParam<TubeCase> {};

const char* const TUBE_MODEL =
    "axisymmetric = true\n"
    "dirichletGrps = inner outer\n"
    "dirichletVals = 100 20\n"
    "conductivity = 15\n";
const char* const TUBE_EXACT = "100 + (20 - 100) * log(x / 0.1) / log(2)";

TEST_P(AxisymmetricTube, LogProfileAndItsHeat) {
  if (!haveMeshio()) GTEST_SKIP() << "meshio is not installed for " << PYTHON_EXE;
  const double heat = 2 * PI * 0.1 * 15 * 80 / std::log(2.0);
  double errors[2];
  for (int level = 0; level < 2; ++level) {
    TempDir dir;
    const double h = 0.02 / (1 << level);
    makeMesh(dir.path(), "verification/section.geo",
             "-2 -order " + std::to_string(GetParam().order) + " -setnumber h " + std::to_string(h), "mesh.msh");
    runModel(dir, TUBE_MODEL);
    const FieldError e = fieldError(dir.path() / "mesh.vtu", TUBE_EXACT);
    errors[level] = e.maxError;
    const HeatRow row = lastHeatRow(dir.path() / "mesh_heat.csv");
    std::cout << "P" << GetParam().order << " h " << h << ": max nodal error " << e.maxError << " K, inner heat "
              << row["inner"] << " W (exact " << heat << ", relative error " << (row["inner"] - heat) / heat
              << "), outer " << row["outer"] << ", imbalance " << row["imbalance"] << "\n";
    EXPECT_NEAR(row["inner"], heat, 2e-3 * heat);
    EXPECT_NEAR(row["outer"], -heat, 2e-3 * heat);
    EXPECT_NEAR(row["imbalance"], 0.0, 1e-8 * heat);
  }
  EXPECT_GE(rate(errors[0], errors[1]), GetParam().minRate) << "errors " << errors[0] << " " << errors[1];
}

INSTANTIATE_TEST_SUITE_P(Orders, AxisymmetricTube, ::testing::Values(TubeCase{1, 1.7}, TubeCase{2, 2.7}),
                         [](const ::testing::TestParamInfo<TubeCase>& info) {
                           return "P" + std::to_string(info.param.order);
                         });

// A solid cylinder r <= b with a source Q and convection h to T_inf at
// r = b, its ends insulated: T = T_inf + Q b / (2 h) + Q (b^2 - r^2) / (4 k),
// a quadratic that P2 holds exactly; P1 converges at about second order
// (the largest nodal error of an unstructured mesh: 1.7 from h = 0.01 to
// 0.005).
TEST(AxisymmetricCylinder, SourceAndConvectionGiveTheParabola) {
  if (!haveMeshio()) GTEST_SKIP() << "meshio is not installed for " << PYTHON_EXE;
  const std::string model =
      "axisymmetric = true\n"
      "sourceGrps = section\n"
      "sourceVals = 1e6\n"
      "convectionGrps = outer\n"
      "convectionVals = 500\n"
      "convectionTemps = 20\n"
      "conductivity = 20\n";
  const std::string exact = "20 + 1e6 * 0.05 / 1000 + 1e6 * (0.05**2 - x**2) / 80";
  const double source = 1e6 * PI * 0.05 * 0.05 * 0.02;
  double p1[2];
  for (int level = 0; level < 2; ++level) {
    TempDir dir;
    const double h = 0.01 / (1 << level);
    makeMesh(dir.path(), "verification/section.geo",
             "-2 -setnumber a 0 -setnumber b 0.05 -setnumber L 0.02 -setnumber h " + std::to_string(h), "mesh.msh");
    runModel(dir, model);
    p1[level] = fieldError(dir.path() / "mesh.vtu", exact).maxError;
    std::cout << "P1 h " << h << ": max nodal error " << p1[level] << " K\n";
  }
  EXPECT_GE(rate(p1[0], p1[1]), 1.5) << "errors " << p1[0] << " " << p1[1];

  TempDir dir;
  makeMesh(dir.path(), "verification/section.geo",
           "-2 -order 2 -setnumber a 0 -setnumber b 0.05 -setnumber L 0.02 -setnumber h 0.01", "mesh.msh");
  runModel(dir, model);
  const FieldError e = fieldError(dir.path() / "mesh.vtu", exact);
  const HeatRow row = lastHeatRow(dir.path() / "mesh_heat.csv");
  std::cout << "P2: max nodal error " << e.maxError << " K of " << e.maxExact << "; source " << row["source"]
            << " W (exact " << source << "), convection " << row["outer"] << "\n";
  EXPECT_LE(e.maxError, 1e-9 * e.maxExact);
  EXPECT_NEAR(row["source"], source, 1e-9 * source);
  EXPECT_NEAR(row["outer"], -source, 1e-8 * source);
}

// The tube of AxisymmetricTube meshed in 3-D (a quarter, its cut faces
// insulated) gives the temperatures of the section to discretisation error.
TEST(AxisymmetricTube3D, MatchesTheSection) {
  const std::string probes = "--probe 0.125,0.05,0 --probe 0.15,0.05,0 --probe 0.175,0.05,0";
  std::vector<double> section, solid;
  {
    TempDir dir;
    makeMesh(dir.path(), "verification/section.geo", "-2 -order 2 -setnumber h 0.02", "mesh.msh");
    runModel(dir, TUBE_MODEL, "-q " + probes);
    section = readCsvRows(dir.path() / "mesh_probes.csv").at(0);
  }
  {
    TempDir dir;
    makeMesh(dir.path(), "verification/tube.geo", "-3 -order 2 -setnumber h 0.025", "mesh.msh");
    runModel(dir,
             "dirichletGrps = inner outer\n"
             "dirichletVals = 100 20\n"
             "conductivity = 15\n",
             "-q " + probes);
    solid = readCsvRows(dir.path() / "mesh_probes.csv").at(0);
  }
  ASSERT_EQ(section.size(), 4u);
  ASSERT_EQ(solid.size(), 4u);
  for (int i = 1; i <= 3; ++i) {
    const double r = 0.1 + 0.025 * i;
    const double exact = 100 - 80 * std::log(r / 0.1) / std::log(2.0);
    std::cout << "r " << r << ": section " << section[i] << ", 3-D " << solid[i] << ", exact " << exact << "\n";
    EXPECT_NEAR(section[i], exact, 1e-3);
    EXPECT_NEAR(solid[i], section[i], 0.05);  // 0.06 % of the 80 K drop
  }
}

// The insulated pipe of examples/axisymmetric-pipe loses the heat of the
// four resistances in series: 70 K over 1/(2 pi r1 h1) + ln(r2/r1)/(2 pi k1)
// + ln(r3/r2)/(2 pi k2) + 1/(2 pi r3 h3) per metre.
TEST(AxisymmetricExample, PipeLosesTheHeatOfItsResistances) {
  TempDir dir;
  for (const char* name : {"pipe.msh", "model.txt"})
    std::filesystem::copy_file(std::string(EXAMPLES_DIR) + "/axisymmetric-pipe/" + name, dir.path() / name);
  const ProgramRun run = runThermal(dir.path(), "-q pipe.msh");
  ASSERT_EQ(run.status, 0) << run.err;
  const double perMetre = 1 / (2 * PI * 0.05 * 2000) + std::log(0.056 / 0.05) / (2 * PI * 45) +
                          std::log(0.086 / 0.056) / (2 * PI * 0.04) + 1 / (2 * PI * 0.086 * 10);
  const double loss = 70 / perMetre * 0.5;
  const HeatRow row = lastHeatRow(dir.path() / "pipe_heat.csv");
  std::cout << "pipe: water " << row["water"] << " W, air " << row["air"] << " W, exact " << loss << "\n";
  EXPECT_NEAR(row["water"], loss, 1e-5 * loss);
  EXPECT_NEAR(row["air"], -loss, 1e-5 * loss);
}

// ------------------------------------------------------------- anisotropy

// A linear field held on all four sides of the square with a constant
// tensor: the field is exact, and so is the heat through every side,
// K grad T . n times its length, also where two held sides share a corner.
struct TensorCase {
  const char* name;
  const char* bracket;
  double kxx, kyy, kxy;
};

void PrintTo(const TensorCase& c, std::ostream* os) { *os << c.name; }

class AnisotropicSquare : public ::testing::TestWithParam<TensorCase> {};

TEST_P(AnisotropicSquare, LinearFieldAndSideHeatsExact) {
  if (!haveMeshio()) GTEST_SKIP() << "meshio is not installed for " << PYTHON_EXE;
  const TensorCase& c = GetParam();
  TempDir dir;
  makeMesh(dir.path(), "verification/square.geo", "-2 -setnumber h 0.25", "mesh.msh");
  runModel(dir, std::string("dirichletGrps = bottom right top left\n"
                            "dirichletVals = 1+2*x+3*y 1+2*x+3*y 1+2*x+3*y 1+2*x+3*y\n"
                            "conductivity = ") +
                    c.bracket + "\n");
  const FieldError e = fieldError(dir.path() / "mesh.vtu", "1 + 2*x + 3*y");
  EXPECT_LE(e.maxError, 1e-12 * e.maxExact);
  const double qx = c.kxx * 2 + c.kxy * 3, qy = c.kxy * 2 + c.kyy * 3;  // K grad T
  const HeatRow row = lastHeatRow(dir.path() / "mesh_heat.csv");
  const struct {
    const char* side;
    double heat;
  } sides[] = {{"bottom", -qy}, {"right", qx}, {"top", qy}, {"left", -qx}};
  for (const auto& s : sides) {
    std::cout << c.name << " " << s.side << ": " << row[s.side] << " W (exact " << s.heat << ")\n";
    EXPECT_NEAR(row[s.side], s.heat, 1e-10 * (std::fabs(qx) + std::fabs(qy))) << s.side;
  }
  // heat_flux per cell is -K grad T
  const std::string script = "import meshio, numpy as n; m = meshio.read('" + (dir.path() / "mesh.vtu").string() +
                             "'); q = n.concatenate(m.cell_data['heat_flux']); print(n.max(n.abs(q[:, 0] + " +
                             std::to_string(qx) + ")), n.max(n.abs(q[:, 1] + " + std::to_string(qy) + ")))";
  FILE* p = popen((std::string(PYTHON_EXE) + " -c \"" + script + "\"").c_str(), "r");
  ASSERT_NE(p, nullptr);
  double dx = -1, dy = -1;
  EXPECT_EQ(std::fscanf(p, "%lf %lf", &dx, &dy), 2);
  pclose(p);
  EXPECT_LE(dx, 1e-9);
  EXPECT_LE(dy, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Tensors, AnisotropicSquare,
                         ::testing::Values(TensorCase{"orthotropic", "[2,5]", 2, 5, 0},
                                           TensorCase{"rotated", "[2,5,1.5]", 2, 5, 1.5}),
                         [](const ::testing::TestParamInfo<TensorCase>& info) { return info.param.name; });

// T = x^2 + x y + 2 y^2 with K = [2, 5, 1]: -div(K grad T) = -(2 kxx + 2 kxy
// + 4 kyy) = -26, a quadratic that P2 holds exactly.
TEST(AnisotropicSquare, ManufacturedQuadraticExactWithP2) {
  if (!haveMeshio()) GTEST_SKIP() << "meshio is not installed for " << PYTHON_EXE;
  TempDir dir;
  makeMesh(dir.path(), "verification/square.geo", "-2 -order 2 -setnumber h 0.2", "mesh.msh");
  const std::string T = "x^2+x*y+2*y^2";
  runModel(dir, "dirichletGrps = bottom right top left\n"
                "dirichletVals = " + T + " " + T + " " + T + " " + T + "\n"
                "sourceGrps = square\n"
                "sourceVals = -26\n"
                "conductivity = [2,5,1]\n");
  const FieldError e = fieldError(dir.path() / "mesh.vtu", "x**2 + x*y + 2*y**2");
  std::cout << "P2 manufactured: max nodal error " << e.maxError << "\n";
  EXPECT_LE(e.maxError, 1e-11);
}

// A 3-D tensor on the unit cube held on all six faces at a linear field:
// the heat through each face exact, the corner and edge nodes shared by
// three and two groups split by their faces. The isotropic case takes the
// linear solver, the full tensor the Newton path.
TEST(HeldCube, EveryFaceHeatExactAndTheBalanceCloses) {
  const struct {
    const char* conductivity;
    double K[6];  // xx, yy, zz, xy, yz, zx
  } cases[] = {{"4", {4, 4, 4, 0, 0, 0}}, {"[4,5,6,1,0.5,-1]", {4, 5, 6, 1, 0.5, -1}}};
  TempDir dir;
  makeMesh(dir.path(), "verification/cube_faces.geo", "-3", "mesh.msh");
  const double g[3] = {1, 2, 3};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conductivity);
    const std::string T = "x+2*y+3*z";
    runModel(dir, "dirichletGrps = x0 x1 y0 y1 z0 z1\n"
                  "dirichletVals = " + T + " " + T + " " + T + " " + T + " " + T + " " + T + "\n"
                  "conductivity = " + c.conductivity + "\n");
    const double q[3] = {c.K[0] * g[0] + c.K[3] * g[1] + c.K[5] * g[2], c.K[3] * g[0] + c.K[1] * g[1] + c.K[4] * g[2],
                         c.K[5] * g[0] + c.K[4] * g[1] + c.K[2] * g[2]};
    const HeatRow row = lastHeatRow(dir.path() / "mesh_heat.csv");
    const char* names[3][2] = {{"x0", "x1"}, {"y0", "y1"}, {"z0", "z1"}};
    for (int d = 0; d < 3; ++d)
      for (int side = 0; side < 2; ++side) {
        const double exact = side == 0 ? -q[d] : q[d];
        std::cout << c.conductivity << " " << names[d][side] << ": " << row[names[d][side]] << " W (exact " << exact
                  << ")\n";
        EXPECT_NEAR(row[names[d][side]], exact, 1e-9 * 30) << names[d][side];
      }
    EXPECT_NEAR(row["imbalance"], 0.0, 1e-9);
  }
}

// ------------------------------------------------------------ point loads

// A rod held at 0 at both ends with P W entering at x = p: the piecewise
// linear T = P x (1 - p) / k left of p, P p (1 - x) / k right of it, exact
// at the nodes; the ends take out what P brings in.
TEST(PointHeat, RodTentAndBalance) {
  if (!haveMeshio()) GTEST_SKIP() << "meshio is not installed for " << PYTHON_EXE;
  TempDir dir;
  makeMesh(dir.path(), "verification/rod_point.geo", "-1 -setnumber p 0.3", "mesh.msh");
  runModel(dir,
           "dirichletGrps = A B\n"
           "dirichletVals = 0 0\n"
           "pointHeatGrps = P\n"
           "pointHeatVals = 10\n"
           "conductivity = 2\n");
  const FieldError e = fieldError(dir.path() / "mesh.vtu", "where(x < 0.3, 10 * x * 0.7 / 2, 10 * 0.3 * (1 - x) / 2)");
  std::cout << "rod: max nodal error " << e.maxError << " of " << e.maxExact << "\n";
  EXPECT_LE(e.maxError, 1e-12 * e.maxExact);
  const HeatRow row = lastHeatRow(dir.path() / "mesh_heat.csv");
  EXPECT_NEAR(row["P"], 10.0, 1e-12);
  EXPECT_NEAR(row["A"], -7.0, 1e-9);
  EXPECT_NEAR(row["B"], -3.0, 1e-9);
  EXPECT_NEAR(row["imbalance"], 0.0, 1e-9);
}

// A point source at the centre of a held square, and the same in an
// axisymmetric model (the ring through the point): the column holds the
// load and the held sides take it out.
TEST(PointHeat, SquareCentreInPlaneAndRing) {
  TempDir dir;
  makeMesh(dir.path(), "verification/square_point.geo", "-2", "mesh.msh");
  for (const std::string axisymmetric : {"false", "true"}) {
    SCOPED_TRACE(axisymmetric);
    runModel(dir,
             "axisymmetric = " + axisymmetric + "\n"
             "dirichletGrps = right top bottom\n"
             "dirichletVals = 0 0 0\n"
             "pointHeatGrps = centre\n"
             "pointHeatVals = 50\n");
    const HeatRow row = lastHeatRow(dir.path() / "mesh_heat.csv");
    EXPECT_NEAR(row["centre"], 50.0, 1e-12);
    EXPECT_NEAR(row["right"] + row["top"] + row["bottom"], -50.0, 1e-8);
    EXPECT_NEAR(row["imbalance"], 0.0, 1e-8);
  }
}

}  // namespace
