#pragma once
// The steady solve the exactness tests compare with exact fields: CG to
// 1e-13, well below the differences they look for.

#include <vector>

#include "assembly/HeatSolver.h"
#include "mesh/Mesh.h"
#include "model/Model.h"

namespace thermal_test {

inline thermal::SolverSettings tight() {
  thermal::SolverSettings s;
  s.rtol = 1e-13;
  return s;
}

inline std::vector<double> steady(const thermal::Mesh& mesh, const thermal::Model& model) {
  thermal::HeatSolver solver(mesh, model, tight());
  std::vector<double> T = solver.initialField();
  solver.solveSteady(T);
  return T;
}

}  // namespace thermal_test
