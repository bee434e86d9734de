#pragma once
// Model records built in code for the assembly tests.

#include <string>

#include "model/Expression.h"
#include "model/Model.h"

namespace thermal_test {

using thermal::BoundaryCondition;
using thermal::Expression;
using thermal::Model;

// An expression of x, y, z and t.
inline Expression expr(const std::string& text) { return Expression(text, "model.txt", 1, false); }

inline BoundaryCondition condition(int group, Expression value, Expression ambient = Expression(0.0)) {
  BoundaryCondition bc;
  bc.group = group;
  bc.label = std::to_string(group);
  bc.value = std::move(value);
  bc.ambient = std::move(ambient);
  return bc;
}

// A steady model with one material for all cells.
inline Model steadyModel(double k = 1.0, double rho = 1.0, double c = 1.0) {
  Model m;
  m.file = "model.txt";
  thermal::Material all;
  all.label = "all";
  all.conductivity = Expression(k);
  all.density = Expression(rho);
  all.capacity = Expression(c);
  m.materials.push_back(all);
  return m;
}

inline Model transientModel(double dt, int steps, double theta, double k = 1.0, double rho = 1.0, double c = 1.0) {
  Model m = steadyModel(k, rho, c);
  m.transient = true;
  m.dt = dt;
  m.steps = steps;
  m.theta = theta;
  return m;
}

inline thermal::Source source(int group, Expression value) {
  thermal::Source s;
  s.group = group;
  s.label = std::to_string(group);
  s.value = std::move(value);
  return s;
}

}  // namespace thermal_test
