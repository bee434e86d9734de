// The heat solver as the program drives it: the same bits for every thread
// count, the three linear solvers, the matrix rebuilt when it changes in
// time, heat flux per cell, probes, and its errors.

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <cstring>

#include "assembly/HeatSolver.h"
#include "core/Error.h"
#include "mesh_builder.h"
#include "model_builder.h"

namespace thermal {
namespace {

using namespace thermal_test;

// A plate with a source, convection, flux and a fixed edge, run a few
// transient steps.
Model mixedModel() {
  Model model = transientModel(0.01, 3, 0.5, 1.5, 2.0, 0.7);
  model.initialTemp = expr("20 + x");
  model.dirichlet = {condition(1, expr("20 + 5*t"))};
  model.heatFlux = {condition(3, expr("100*x"))};
  model.convection = {condition(2, Expression(25.0), Expression(10.0))};
  model.sources = {source(10, expr("1000*x*y"))};
  return model;
}

std::vector<double> runMixed(const Mesh& mesh, const Model& model, int threads, int* builds = nullptr) {
  omp_set_num_threads(threads);
  HeatSolver solver(mesh, model, SolverSettings());
  std::vector<double> T = solver.initialField();
  for (int step = 1; step <= model.steps; ++step) solver.advance(T, fixedStep(model, step));
  if (builds) *builds = solver.matrixBuilds();
  return T;
}

TEST(HeatSolver, SameBitsForEveryThreadCount) {
  const int most = std::max(3, omp_get_num_procs());
  struct Case {
    const char* name;
    Mesh mesh;
  } cases[] = {{"triangles", plateMesh(160, 150, 1, false)}, {"second-order tetrahedra", cubeMesh(13, 2)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model model = mixedModel();
    if (c.mesh.dim == 3) {
      model.heatFlux.clear();
      model.convection = {condition(1, Expression(25.0), Expression(10.0))};
      model.dirichlet.clear();
    }
    const std::vector<double> one = runMixed(c.mesh, model, 1);
    for (int threads : {2, most}) {
      const std::vector<double> other = runMixed(c.mesh, model, threads);
      EXPECT_EQ(std::memcmp(one.data(), other.data(), one.size() * sizeof(double)), 0) << threads << " threads";
    }
  }
  omp_set_num_threads(most);
}

TEST(HeatSolver, EveryMethodGivesTheField) {
  const Mesh plate = plateMesh(20, 20, 2, false);
  Model model = steadyModel(2.0);
  model.dirichlet = {condition(1, Expression(0.0))};
  model.convection = {condition(2, Expression(5.0), Expression(30.0))};
  model.sources = {source(10, expr("100*sin(3*y)"))};
  std::vector<double> reference;
  for (auto method : {SolverSettings::Method::Amg, SolverSettings::Method::Cg, SolverSettings::Method::Jacobi}) {
    SolverSettings settings;
    settings.method = method;
    settings.rtol = 1e-12;
    HeatSolver solver(plate, model, settings);
    std::vector<double> T = solver.initialField();
    const StepReport r = solver.solveSteady(T);
    EXPECT_LE(r.residual, 1e-12);
    if (reference.empty()) {
      reference = T;
      EXPECT_LT(r.iterations, 20);  // AMG
      continue;
    }
    for (std::size_t i = 0; i < T.size(); ++i) ASSERT_NEAR(T[i], reference[i], 1e-8 * 30) << "node " << i;
  }
}

// The matrix and its AMG hierarchy are made once when the coefficients do
// not change in time. A conductivity written as a function of t takes the
// path that rebuilds them every step; with the same values it gives the
// field of the constant path.
TEST(HeatSolver, MatrixRebuiltOnlyWhenItDependsOnTime) {
  const Mesh plate = plateMesh(8, 6, 1, true);
  Model constant = mixedModel();
  Model timed = mixedModel();
  timed.materials[0].conductivity = expr("1.5 + 0*t");
  int constantBuilds = 0, timedBuilds = 0;
  const std::vector<double> a = runMixed(plate, constant, 1, &constantBuilds);
  const std::vector<double> b = runMixed(plate, timed, 1, &timedBuilds);
  EXPECT_EQ(constantBuilds, 1);
  EXPECT_EQ(timedBuilds, constant.steps);
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-9) << "node " << i;
}

// T = 1 + 2 x + 3 y with k = 2: -k grad T = (-4, -6, 0) in every cell; on a
// rod along (1, 2, 2) the flux follows the rod.
TEST(HeatSolver, CellHeatFlux) {
  const Mesh plate = plateMesh(3, 3, 2, false);
  Model model = steadyModel(2.0);
  model.dirichlet = {condition(1, Expression(0.0))};
  const HeatSolver solver(plate, model, SolverSettings());
  std::vector<double> T(plate.nodeCount());
  for (std::size_t i = 0; i < T.size(); ++i) T[i] = 1 + 2 * plate.point(i)[0] + 3 * plate.point(i)[1];
  const std::vector<double> q = solver.cellHeatFlux(T);
  ASSERT_EQ(q.size(), 3 * plate.cells.size());
  for (std::size_t e = 0; e < plate.cells.size(); ++e) {
    EXPECT_NEAR(q[3 * e], -4.0, 1e-12);
    EXPECT_NEAR(q[3 * e + 1], -6.0, 1e-12);
    EXPECT_EQ(q[3 * e + 2], 0.0);
  }

  const Mesh rod = rodMesh(3, 1, {0, 0, 0}, {1, 2, 2});
  const HeatSolver rodSolver(rod, model, SolverSettings());
  std::vector<double> Tr(rod.nodeCount());
  for (std::size_t i = 0; i < Tr.size(); ++i) Tr[i] = 3.0 * rod.point(i)[0];  // dT/ds = 1 along the rod
  const std::vector<double> qr = rodSolver.cellHeatFlux(Tr);
  for (std::size_t e = 0; e < rod.cells.size(); ++e)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(qr[3 * e + k], -2.0 * (k == 0 ? 1.0 : 2.0) / 3.0, 1e-12);
}

TEST(HeatSolver, Probes) {
  const Mesh plate = plateMesh(5, 4, 2, true);
  Model model = steadyModel();
  for (int g = 1; g <= 4; ++g) model.dirichlet.push_back(condition(g, expr("x + y*y")));
  model.sources = {source(10, Expression(-2.0))};  // T = x + y^2
  SolverSettings settings;
  settings.rtol = 1e-13;
  HeatSolver solver(plate, model, settings);
  std::vector<double> T = solver.initialField();
  solver.solveSteady(T);
  const std::vector<LocatedPoint> at = solver.locate({{0.33, 0.71, 0.0}, {1.0, 1.0, 0.0}});
  EXPECT_NEAR(solver.probe(at[0], T), 0.33 + 0.71 * 0.71, 1e-10);
  EXPECT_NEAR(solver.probe(at[1], T), 2.0, 1e-10);
  EXPECT_THROW(solver.locate({{0.5, 1.5, 0.0}}), InputError);
}

double largestTerm(const HeatBalance& hb) {
  double m = std::max(std::fabs(hb.source), std::fabs(hb.stored));
  for (const auto* list : {&hb.dirichlet, &hb.flux, &hb.convection})
    for (const double q : *list) m = std::max(m, std::fabs(q));
  return m;
}

// A rod with k = 2 held at 1 and 0: 2 W enter at one end and leave at the
// other; a plate with a source, flux and convection, steady and stepped in
// time: the groups, the source and the stored heat close the books.
TEST(HeatSolver, HeatBalance) {
  SolverSettings settings;
  settings.rtol = 1e-13;
  {
    const Mesh rod = rodMesh(5, 2);
    Model model = steadyModel(2.0);
    model.dirichlet = {condition(1, Expression(1.0)), condition(2, Expression(0.0))};
    HeatSolver solver(rod, model, settings);
    std::vector<double> T = solver.initialField();
    solver.solveSteady(T);
    const HeatBalance hb = solver.steadyBalance(T);
    EXPECT_NEAR(hb.dirichlet[0], 2.0, 1e-11);
    EXPECT_NEAR(hb.dirichlet[1], -2.0, 1e-11);
    EXPECT_NEAR(hb.imbalance, 0.0, 1e-11);
  }
  {
    const Mesh plate = plateMesh(12, 10, 2, false);
    Model model = mixedModel();
    model.transient = false;
    model.dirichlet = {condition(1, Expression(20.0))};
    HeatSolver solver(plate, model, settings);
    std::vector<double> T = solver.initialField();
    solver.solveSteady(T);
    const HeatBalance hb = solver.steadyBalance(T);
    EXPECT_NEAR(hb.flux[0], 100.0 * 0.5, 1e-12);  // int 100 x over the bottom edge
    EXPECT_NEAR(hb.source, 1000.0 / 4, 1e-10);    // int 1000 x y over the plate
    EXPECT_LT(std::fabs(hb.imbalance), 1e-10 * largestTerm(hb));
  }
  for (const Mesh& plate : {plateMesh(12, 10, 2, false), plateMesh(9, 9, 1, true)}) {
    const Model model = mixedModel();
    HeatSolver solver(plate, model, settings);
    std::vector<double> T = solver.initialField();
    for (int step = 1; step <= model.steps; ++step) {
      HeatBalance hb;
      solver.advance(T, fixedStep(model, step), &hb);
      EXPECT_GT(std::fabs(hb.stored), 1.0);
      EXPECT_LT(std::fabs(hb.imbalance), 1e-10 * largestTerm(hb)) << "step " << step;
    }
  }
}

TEST(HeatSolver, SteadyProblemWithoutFixedTemperatureOrConvection) {
  const Mesh plate = plateMesh(2, 2, 1, false);
  Model model = steadyModel();
  model.heatFlux = {condition(1, Expression(1.0))};
  try {
    HeatSolver solver(plate, model, SolverSettings());
    FAIL() << "no error";
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("model.txt: a steady problem needs a prescribed temperature"),
              std::string::npos)
        << e.what();
  }
}

TEST(HeatSolver, GroupWithoutMaterial) {
  const Mesh plate = plateMesh(2, 2, 1, false);
  Model model = steadyModel();
  model.materialPerGroup = true;
  model.materials[0].group = 11;
  model.dirichlet = {condition(1, Expression(1.0))};
  EXPECT_THROW(HeatSolver(plate, model, SolverSettings()), InputError);
}

TEST(HeatSolver, FoldedCellIsBadInput) {
  MeshBuilder b(2);
  const std::int32_t v0 = b.node(1, 0), v1 = b.node(0, 1), v2 = b.node(0, 0);
  b.cell(9, {v0, v1, v2, b.node(0.1, 0.1), b.node(0, 0.5), b.node(0.5, 0)}, 10);
  b.piece(8, {v0, v1, 3}, 1);
  Model model = steadyModel();
  model.dirichlet = {condition(1, Expression(1.0))};
  EXPECT_THROW(HeatSolver(b.mesh(), model, SolverSettings()), InputError);
}

// A solve that stops at its iteration limit names the step and the
// residual reached.
TEST(HeatSolver, SolveThatDoesNotConvergeNamesTheStep) {
  const Mesh plate = plateMesh(30, 30, 1, false);
  Model model = transientModel(1.0, 3, 1.0);
  model.dirichlet = {condition(1, expr("100*t"))};
  SolverSettings settings;
  settings.method = SolverSettings::Method::Cg;
  settings.maxIter = 2;
  HeatSolver solver(plate, model, settings);
  std::vector<double> T = solver.initialField();
  try {
    solver.advance(T, fixedStep(model, 1));
    FAIL() << "no error";
  } catch (const SolveError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("time step 1 (t = 1): the linear solve stopped at relative residual "), std::string::npos)
        << text;
    EXPECT_NE(text.find("after 2 iterations"), std::string::npos) << text;
  }
  Model steady = steadyModel();
  steady.dirichlet = model.dirichlet;
  steady.sources = {source(10, Expression(1.0))};
  HeatSolver steadySolver(plate, steady, settings);
  T = steadySolver.initialField();
  try {
    steadySolver.solveSteady(T);
    FAIL() << "no error";
  } catch (const SolveError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("steady solve: ", 0), 0u) << e.what();
  }
}

// Memory of a steady run on first-order triangles, everything the solver
// holds (matrix, AMG hierarchy, vectors, numbering).
TEST(HeatSolver, MemoryPerNode) {
  const Mesh plate = plateMesh(200, 200, 1, false);
  Model model = steadyModel();
  model.dirichlet = {condition(1, Expression(0.0)), condition(2, Expression(1.0))};
  HeatSolver solver(plate, model, SolverSettings());
  std::vector<double> T = solver.initialField();
  solver.solveSteady(T);
  const double perNode = static_cast<double>(solver.bytes()) / static_cast<double>(plate.nodeCount());
  EXPECT_LT(perNode, 400.0);
  RecordProperty("bytes_per_node", std::to_string(perNode));
}

}  // namespace
}  // namespace thermal
