// Rates on a smooth solution with a source: the largest nodal error falls
// about 4x per halving of the mesh size for first-order elements and at
// least 8x for second-order ones (16x on these regular meshes, whose nodes
// superconverge), on triangles, quadrangles and tetrahedra.

#include <gtest/gtest.h>

#include <cmath>

#include "assembly/HeatSolver.h"
#include "mesh_builder.h"
#include "model_builder.h"

namespace thermal {
namespace {

using namespace thermal_test;

// u = sin(pi x) sin(pi y) [sin(pi z)], 0 on the boundary, k = 1.
double nodalError(const Mesh& mesh) {
  Model model = steadyModel();
  const bool solid = mesh.dim == 3;
  if (solid) {
    model.dirichlet = {condition(1, Expression(0.0))};
    model.sources = {source(10, expr("3*_pi^2*sin(_pi*x)*sin(_pi*y)*sin(_pi*z)"))};
  } else {
    for (int g = 1; g <= 4; ++g) model.dirichlet.push_back(condition(g, Expression(0.0)));
    model.sources = {source(10, expr("2*_pi^2*sin(_pi*x)*sin(_pi*y)"))};
  }
  SolverSettings settings;
  settings.rtol = 1e-13;
  HeatSolver solver(mesh, model, settings);
  std::vector<double> T = solver.initialField();
  solver.solveSteady(T);
  double e = 0.0;
  for (std::size_t i = 0; i < mesh.nodeCount(); ++i) {
    const double* x = mesh.point(i);
    const double u = std::sin(M_PI * x[0]) * std::sin(M_PI * x[1]) * (solid ? std::sin(M_PI * x[2]) : 1.0);
    e = std::max(e, std::fabs(T[i] - u));
  }
  return e;
}

TEST(Convergence, NodalErrorRates) {
  for (int order : {1, 2}) {
    const double low = order == 1 ? 3.5 : 7.0, high = order == 1 ? 4.5 : 17.0;
    const double triangles = nodalError(plateMesh(8, 8, order, false)) / nodalError(plateMesh(16, 16, order, false));
    const double quadrangles = nodalError(plateMesh(8, 8, order, true)) / nodalError(plateMesh(16, 16, order, true));
    const double tetrahedra = nodalError(cubeMesh(4, order)) / nodalError(cubeMesh(8, order));
    for (const auto& [kind, rate] : {std::pair<const char*, double>{"triangles", triangles},
                                     {"quadrangles", quadrangles}, {"tetrahedra", tetrahedra}}) {
      EXPECT_GT(rate, low) << kind << " of order " << order;
      EXPECT_LT(rate, high) << kind << " of order " << order;
    }
  }
}

}  // namespace
}  // namespace thermal
