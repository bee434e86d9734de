// Exact solutions on unstructured meshes made by gmsh (meshes/, regenerated
// by meshes/make_meshes.sh): the element node orders of the files, the
// group pieces and the boundary measures as gmsh writes them.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "assembly/HeatSolver.h"
#include "mesh/MshReader.h"
#include "model_builder.h"
#include "solve_util.h"

namespace thermal {
namespace {

using namespace thermal_test;

Mesh read(const char* name) { return readMesh(std::string(ASSEMBLY_MESH_DIR) + "/" + name); }

// Physical group tags in the order of plate.geo and box.geo.
enum PlateGroup { BOTTOM = 1, RIGHT = 2, TOP = 3, LEFT = 4, PLATE = 5 };
enum BoxGroup { FACES = 1, BOX = 2 };

double maxError(const Mesh& mesh, const std::vector<double>& T, const std::function<double(const double*)>& u) {
  double e = 0.0;
  for (std::size_t i = 0; i < mesh.nodeCount(); ++i) e = std::max(e, std::fabs(T[i] - u(mesh.point(i))));
  return e;
}

TEST(GmshMeshes, GroupsAsTheGeoNamesThem) {
  const Mesh plate = read("plate_o1.msh");
  EXPECT_EQ(plate.groupNames.at({1, RIGHT}), "right");
  EXPECT_EQ(plate.groupNames.at({2, PLATE}), "plate");
  EXPECT_EQ(read("box_o2.msh").groupNames.at({2, FACES}), "faces");
}

// T = q x / k with T = 0 on the left edge and q entering through the right.
TEST(GmshMeshes, FluxThroughVerticalEdge) {
  for (const char* name : {"plate_o1.msh", "plate_o2.msh", "plate_quad9.msh"}) {
    const Mesh plate = read(name);
    Model model = steadyModel(2.5);
    model.dirichlet = {condition(LEFT, Expression(0.0))};
    model.heatFlux = {condition(RIGHT, Expression(5.0))};
    EXPECT_LT(maxError(plate, steady(plate, model), [](const double* x) { return 2.0 * x[0]; }), 1e-11) << name;
  }
}

// T = Q x (2 - x) / (2 k) on second-order triangles and nine-node
// quadrangles.
TEST(GmshMeshes, UniformSourceOnSecondOrderElements) {
  for (const char* name : {"plate_o2.msh", "plate_quad9.msh"}) {
    const Mesh plate = read(name);
    Model model = steadyModel(0.5);
    model.dirichlet = {condition(LEFT, Expression(0.0)), condition(RIGHT, Expression(0.0))};
    model.sources = {source(PLATE, Expression(3.0))};
    EXPECT_LT(maxError(plate, steady(plate, model), [](const double* x) { return 3.0 * x[0] * (2 - x[0]); }), 1e-11)
        << name;
  }
}

TEST(GmshMeshes, HarmonicQuadraticOnSecondOrderTetrahedra) {
  const Mesh box = read("box_o2.msh");
  ASSERT_EQ(box.cells.code.front(), 11);
  Model model = steadyModel(1.7);
  model.dirichlet = {condition(FACES, expr("x^2 + y^2 - 2*z^2 + x*y - 3*y*z + z"))};
  const auto u = [](const double* x) {
    return x[0] * x[0] + x[1] * x[1] - 2 * x[2] * x[2] + x[0] * x[1] - 3 * x[1] * x[2] + x[2];
  };
  EXPECT_LT(maxError(box, steady(box, model), u), 1e-11);
}

// u = 1 + x^2 + 3 y^2 + 1.2 t, Q = -6.8, backward Euler: exact every step.
TEST(GmshMeshes, ManufacturedTransientOnSecondOrderTriangles) {
  const Mesh plate = read("plate_o2.msh");
  Model model = transientModel(0.1, 5, 1.0);
  model.initialTemp = expr("1 + x^2 + 3*y^2");
  for (int g : {BOTTOM, RIGHT, TOP, LEFT}) model.dirichlet.push_back(condition(g, expr("1 + x^2 + 3*y^2 + 1.2*t")));
  model.sources = {source(PLATE, Expression(-6.8))};
  HeatSolver solver(plate, model, tight());
  std::vector<double> T = solver.initialField();
  for (int step = 1; step <= model.steps; ++step) {
    solver.advance(T, thermal::fixedStep(model, step));
    const double t = step * model.dt;
    EXPECT_LT(maxError(plate, T, [t](const double* x) { return 1 + x[0] * x[0] + 3 * x[1] * x[1] + 1.2 * t; }),
              1e-10)
        << "step " << step;
  }
}

}  // namespace
}  // namespace thermal
