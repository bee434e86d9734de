#pragma once
// The checks of a model against its mesh before anything is allocated for
// a solve, for the linear and the nonlinear path and both back ends; each
// an InputError, one line naming the key, the group, and where it fails:
//   every material and boundary coefficient at every node and quadrature
//   point of its cells or pieces (at t = 0, and at the end of a transient
//   run for those of t; a coefficient of T at the initial field): NaN or
//   infinity from any expression, conductivity <= 0, density or capacity
//   < 0 (or 0 in a transient run), convection h < 0, contact conductance
//   h_c < 0, emissivity outside
//   (0, 1]; the prescribed values and the initial field finite;
//   with radiation or a cavity, a temperature below absolute zero at the start: a
//   surrounding temperature (radiationTemps), a prescribed value
//   (dirichletVals) or the initial field (initialTemp);
//   a steady problem singular on some body (assembly/Solvability.h).
// The assembly notes a coefficient that breaks its rule at any later field
// (NonlinearAssembler's ResidualParts::fault); the solver reports it where
// a solve ends, in the words of coefficientFaultText.

#include <cmath>
#include <string>
#include <vector>

namespace thermal {

class Expression;
class HeatProblem;
struct Mesh;
struct Model;

// What a coefficient must be wherever the solve evaluates it.
enum class CoefficientRule { Finite, Positive, NotNegative, Emissivity };

inline bool coefficientKeeps(CoefficientRule rule, double v) {
  if (!std::isfinite(v)) return false;
  switch (rule) {
    case CoefficientRule::Positive: return v > 0.0;
    case CoefficientRule::NotNegative: return v >= 0.0;
    case CoefficientRule::Emissivity: return v > 0.0 && v <= 1.0;
    case CoefficientRule::Finite: break;
  }
  return true;
}

// A coefficient that broke its rule where a solve evaluated it: its key,
// group and expression, the point, the time and T there, and its value.
struct CoefficientFault {
  bool found = false;
  const char* key = nullptr;
  const std::string* group = nullptr;
  const Expression* expression = nullptr;
  CoefficientRule rule = CoefficientRule::Finite;
  double x[3] = {0.0, 0.0, 0.0};
  double t = 0.0, T = 0.0, value = 0.0;
  bool meanOfStep = false;  // T is the mean of the step's start and end (rho c)
};

// The one line of such a fault, as the check at the start words it; field
// says which field T belongs to ("the steady field").
std::string coefficientFaultText(const Model& model, const CoefficientFault& fault, const std::string& field);

// The coefficients and, with radiation, the start above absolute zero:
// every check that holds on a part of the mesh (the nonlinear solver's, and
// each rank's in a distributed run); initial: the field at t = 0, one value
// per mesh node.
void checkNonlinearInput(const HeatProblem& problem, const std::vector<double>& initial);
// Everything, on the whole mesh: what a run checks after reading its input.
void checkModelInput(const Mesh& mesh, const Model& model);

}  // namespace thermal
