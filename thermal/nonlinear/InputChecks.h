#pragma once
// The checks of a nonlinear model against its mesh before any solve, each
// an InputError naming the key and the group:
//   radiationEmissivity outside (0, 1] at a point of its group at t = 0;
//   with radiation, a temperature below absolute zero at the start: a
//   surrounding temperature (radiationTemps), a prescribed value
//   (dirichletVals) or the initial field (initialTemp);
//   a conductivity that is not positive at the initial field.

#include <vector>

namespace thermal {

class HeatProblem;

// initial: the field at t = 0, one value per mesh node.
void checkNonlinearInput(const HeatProblem& problem, const std::vector<double>& initial);

}  // namespace thermal
