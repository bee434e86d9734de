#include "nonlinear/InputChecks.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <sstream>
#include <string>

#include "assembly/HeatProblem.h"
#include "core/Error.h"
#include "fem/ElementGeometry.h"
#include "fem/FieldAtPoint.h"
#include "mesh/Mesh.h"

namespace thermal {

namespace {

std::string number(double v) {
  std::ostringstream s;
  s.precision(8);
  s << v;
  return s.str();
}

std::string pointText(const double* x) { return "(" + number(x[0]) + ", " + number(x[1]) + ", " + number(x[2]) + ")"; }

// note: what follows the statement, before the hint for Celsius.
std::string belowZero(double zero, const std::string& note = "") {
  std::string text = " is below absolute zero (absoluteZero = " + number(zero) + ")" + note;
  if (zero == 0.0) text += "; for a model in Celsius set absoluteZero = -273.15";
  return text;
}

// Calls check(bc, x) at every node and every point of the mass rule of
// every piece of the conditions; stops at the first throw.
template <class Check>
void forPiecePoints(const Mesh& mesh, const std::vector<ConditionPieces>& conditions, Check check) {
  std::map<int, ReferenceElement> rules;
  for (const ConditionPieces& cp : conditions)
    for (const std::int32_t piece : cp.pieces) {
      const std::size_t pc = static_cast<std::size_t>(piece);
      const std::int32_t* v = mesh.pieces.nodesOf(pc);
      for (int a = 0; a < mesh.pieces.nodeCount(pc); ++a)
        check(*cp.condition, mesh.point(static_cast<std::size_t>(v[a])));
      const int code = mesh.pieces.code[pc];
      auto it = rules.find(code);
      if (it == rules.end()) it = rules.emplace(code, ReferenceElement(code, massDegree(*findElementKind(code)))).first;
      const ReferenceElement& ref = it->second;
      ElementNodes nodes;
      gatherNodes(mesh, mesh.pieces, pc, nodes);
      PointGeometry g;
      for (int q = 0; q < ref.pointCount(); ++q) {
        mapPoint(nodes, ref.dim(), ref.at(q), g);
        check(*cp.condition, g.x);
      }
    }
}

void checkRadiation(const HeatProblem& problem) {
  const Model& model = problem.model();
  const double zero = model.absoluteZero;
  forPiecePoints(problem.mesh(), problem.radiation(), [&](const BoundaryCondition& bc, const double* x) {
    const double eps = bc.value(x[0], x[1], x[2], 0.0);
    if (!(eps > 0.0 && eps <= 1.0))
      throw InputError(model.file, model.lineOf("radiationEmissivity"),
                       "radiationEmissivity: emissivity " + number(eps) + " of group " + bc.label + " at " +
                           pointText(x) + " is outside (0, 1] at t = 0");
    const double Ts = bc.ambient(x[0], x[1], x[2], 0.0);
    if (!(Ts >= zero))
      throw InputError(model.file, model.lineOf("radiationTemps"),
                       "radiationTemps: surrounding temperature " + number(Ts) + " of group " + bc.label + " at " +
                           pointText(x) + belowZero(zero));
  });
}

// The prescribed values and the initial field at t = 0 at or above
// absolute zero.
void checkStartAboveZero(const HeatProblem& problem, const std::vector<double>& initial) {
  const Model& model = problem.model();
  const Mesh& mesh = problem.mesh();
  const double zero = model.absoluteZero;
  std::vector<double> g;
  problem.fixedValues(0.0, g);
  std::vector<bool> fixed(mesh.nodeCount(), false);
  for (std::size_t k = 0; k < g.size(); ++k) {
    const std::size_t node = static_cast<std::size_t>(problem.fixedNodes()[k]);
    fixed[node] = true;
    if (!(g[k] >= zero)) {
      const BoundaryCondition& bc = model.dirichlet[static_cast<std::size_t>(problem.fixedCondition()[k])];
      throw InputError(model.file, model.lineOf("dirichletVals"),
                       "dirichletVals: temperature " + number(g[k]) + " of group " + bc.label + " at node " +
                           std::to_string(mesh.nodeTag[node]) + " " + pointText(mesh.point(node)) + " at t = 0" +
                           belowZero(zero));
    }
  }
  for (std::size_t i = 0; i < initial.size(); ++i)
    if (!fixed[i] && !(initial[i] >= zero))
      throw InputError(model.file, model.lineOf("initialTemp"),
                       "initialTemp: initial temperature " + number(initial[i]) + " at node " +
                           std::to_string(mesh.nodeTag[i]) + " " + pointText(mesh.point(i)) +
                           belowZero(zero, ", which radiation needs"));
}

// The first cell (lowest index) whose conductivity is not positive at a
// point of its mass rule under the initial field, or -1; at is that point.
std::int64_t firstBadConductivity(const HeatProblem& problem, const std::vector<double>& initial, FieldPoint& at,
                                  double& k) {
  const Mesh& mesh = problem.mesh();
  std::vector<const ReferenceElement*> rules(16, nullptr);
  std::vector<ReferenceElement> store;
  store.reserve(static_cast<std::size_t>(N_ELEMENT_KINDS));
  for (int i = 0; i < N_ELEMENT_KINDS; ++i) {
    store.emplace_back(ELEMENT_KINDS[i].code, massDegree(ELEMENT_KINDS[i]));
    rules[static_cast<std::size_t>(ELEMENT_KINDS[i].code)] = &store.back();
  }
  // k <= 0 (or NaN) at one of the cell's points; fills p and value there
  auto bad = [&](std::size_t e, FieldPoint& p, double& value) {
    const Expression& conductivity = problem.materialOf(e).conductivity;
    const ReferenceElement& ref = *rules[mesh.cells.code[e]];
    for (int q = 0; q < ref.pointCount(); ++q) {
      p = fieldAt(mesh, e, ref.at(q), initial);
      value = conductivity(p.x[0], p.x[1], p.x[2], 0.0, p.value);
      if (!(value > 0.0)) return true;
    }
    return false;
  };
  const std::int64_t cells = static_cast<std::int64_t>(mesh.cells.size());
  std::int64_t first = std::numeric_limits<std::int64_t>::max();
#pragma omp parallel for schedule(static) reduction(min : first) if (cells > 4096)
  for (std::int64_t e = 0; e < cells; ++e) {
    if (e >= first) continue;
    const std::size_t c = static_cast<std::size_t>(e);
    if (problem.materialOf(c).conductivity.isConstant()) continue;
    FieldPoint p;
    double value;
    if (bad(c, p, value)) first = e;
  }
  if (first == std::numeric_limits<std::int64_t>::max()) return -1;
  bad(static_cast<std::size_t>(first), at, k);
  return first;
}

void checkConductivity(const HeatProblem& problem, const std::vector<double>& initial) {
  const Model& model = problem.model();
  for (const Material& m : model.materials)
    if (m.conductivity.isConstant() && !(m.conductivity(0, 0, 0, 0) > 0.0))
      throw InputError(
          model.file, model.lineOf("conductivity"),
          "conductivity: " + number(m.conductivity(0, 0, 0, 0)) + " of group " + m.label + " must be positive");
  FieldPoint p;
  double k = 0.0;
  const std::int64_t cell = firstBadConductivity(problem, initial, p, k);
  if (cell < 0) return;
  const Mesh& mesh = problem.mesh();
  const Material& m = problem.materialOf(static_cast<std::size_t>(cell));
  throw InputError(model.file, model.lineOf("conductivity"),
                   "conductivity: '" + m.conductivity.text() + "' of group " + m.label + " is " + number(k) +
                       " at the initial field (T = " + number(p.value) + " at " + pointText(p.x) + ", cell " +
                       std::to_string(mesh.cells.tag[static_cast<std::size_t>(cell)]) + "); it must be positive");
}

}  // namespace

void checkNonlinearInput(const HeatProblem& problem, const std::vector<double>& initial) {
  if (!problem.model().radiation.empty()) {
    checkRadiation(problem);
    checkStartAboveZero(problem, initial);
  }
  checkConductivity(problem, initial);
}

}  // namespace thermal
