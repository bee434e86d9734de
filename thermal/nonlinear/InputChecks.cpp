#include "nonlinear/InputChecks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <sstream>
#include <string>

#include "assembly/HeatProblem.h"
#include "assembly/HeatSolver.h"
#include "assembly/Solvability.h"
#include "core/Error.h"
#include "fem/ElementGeometry.h"
#include "fem/FieldAtPoint.h"
#include "mesh/Mesh.h"

namespace thermal {

namespace {

std::string number(double v) {
  if (std::isnan(v)) return "NaN";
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

// The surrounding temperatures at t = 0 at or above absolute zero (the
// emissivity is a coefficient, checked with the others).
void checkSurroundings(const HeatProblem& problem) {
  const Model& model = problem.model();
  const double zero = model.absoluteZero;
  forPiecePoints(problem.mesh(), problem.radiation(), [&](const BoundaryCondition& bc, const double* x) {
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

// ---------------------------------------------------------------- coefficients

// What a coefficient must be wherever the solve evaluates it.
enum class Rule { Finite, Positive, NotNegative, Emissivity };

bool keeps(Rule rule, double v) {
  if (!std::isfinite(v)) return false;
  switch (rule) {
    case Rule::Positive: return v > 0.0;
    case Rule::NotNegative: return v >= 0.0;
    case Rule::Emissivity: return v > 0.0 && v <= 1.0;
    case Rule::Finite: break;
  }
  return true;
}

std::string ruleText(Rule rule, double v) {
  if (!std::isfinite(v)) return "it must be a finite number";
  switch (rule) {
    case Rule::Positive: return "it must be positive";
    case Rule::NotNegative: return "it must not be negative";
    case Rule::Emissivity: return "it must lie in (0, 1]";
    case Rule::Finite: break;
  }
  return "it must be a finite number";
}

// One coefficient of a group, with its key and rule.
struct Coefficient {
  const char* key;
  const std::string* group;
  const Expression* expression;
  Rule rule;
};

// Where a coefficient broke its rule.
struct Fault {
  Coefficient c{};
  double x[3] = {0, 0, 0};
  double t = 0, T = 0, value = 0;
};

// The times at which the coefficients are checked: the start, and the end
// of a transient run for those that depend on t.
struct CheckTimes {
  double end = 0.0;
  bool transient = false;
};

// Evaluates c at x (T there) at the check times; fills fault and returns
// false at the first value that breaks the rule.
bool holds(const Coefficient& c, const double* x, double T, const CheckTimes& times, Fault& fault) {
  const int n = times.transient && c.expression->dependsOnTime() ? 2 : 1;
  for (int k = 0; k < n; ++k) {
    const double t = k == 0 ? 0.0 : times.end;
    const double v = (*c.expression)(x[0], x[1], x[2], t, T);
    if (!keeps(c.rule, v)) {
      fault = Fault{c, {x[0], x[1], x[2]}, t, T, v};
      return false;
    }
  }
  return true;
}

[[noreturn]] void fail(const Model& model, const Fault& f) {
  const Expression& e = *f.c.expression;
  std::string where = " at " + pointText(f.x);
  if (e.dependsOnTime() || f.t != 0.0) where += ", t = " + number(f.t);
  if (e.dependsOnTemperature()) where += ", T = " + number(f.T) + " (the initial field)";
  throw InputError(model.file, model.lineOf(f.c.key),
                   std::string(f.c.key) + ": '" + e.text() + "' of group " + *f.c.group + " is " + number(f.value) +
                       where + "; " + ruleText(f.c.rule, f.value));
}

// rho and c: positive in a transient run, where rho c is the storage of
// each point; a steady run does not use them, so zero is allowed there.
Rule storageRule(const Model& model) { return model.transient ? Rule::Positive : Rule::NotNegative; }

// The material coefficients and sources of a cell that are not constants.
template <class Visit>
void forCellCoefficients(const HeatProblem& problem, std::size_t cell, Visit visit) {
  const Material& m = problem.materialOf(cell);
  const Rule storage = storageRule(problem.model());
  const Coefficient all[] = {{"conductivity", &m.label, &m.conductivity, Rule::Positive},
                             {"density", &m.label, &m.density, storage},
                             {"capacity", &m.label, &m.capacity, storage}};
  for (const Coefficient& c : all)
    if (!c.expression->isConstant() && !visit(c)) return;
  for (const Source* s : problem.sourcesOf(cell))
    if (!s->value.isConstant() && !visit(Coefficient{"sourceVals", &s->label, &s->value, Rule::Finite})) return;
}

bool variesInCell(const HeatProblem& problem, std::size_t cell) {
  bool varies = false;
  forCellCoefficients(problem, cell, [&](const Coefficient&) { return !(varies = true); });
  return varies;
}

// The rules of every kind: the stiffness and the mass rule, whose points
// the assembly evaluates the coefficients at.
class KindRules {
public:
  KindRules() {
    int top = 0;
    for (int i = 0; i < N_ELEMENT_KINDS; ++i) top = std::max(top, ELEMENT_KINDS[i].code);
    rules_.resize(static_cast<std::size_t>(top) + 1);
    for (int i = 0; i < N_ELEMENT_KINDS; ++i) {
      const ElementKind& k = ELEMENT_KINDS[i];
      auto& r = rules_[static_cast<std::size_t>(k.code)];
      r.emplace_back(k.code, stiffnessDegree(k));
      if (massDegree(k) != stiffnessDegree(k)) r.emplace_back(k.code, massDegree(k));
    }
  }
  const std::vector<ReferenceElement>& of(int code) const { return rules_[static_cast<std::size_t>(code)]; }

private:
  std::vector<std::vector<ReferenceElement>> rules_;
};

// The first fault of a cell at its nodes and the points of its rules.
bool cellHolds(const HeatProblem& problem, const KindRules& rules, const std::vector<double>& initial,
               const CheckTimes& times, std::size_t cell, Fault& fault) {
  const Mesh& mesh = problem.mesh();
  const std::int32_t* v = mesh.cells.nodesOf(cell);
  const int count = mesh.cells.nodeCount(cell);
  bool ok = true;
  const auto at = [&](const double* x, double T) {
    forCellCoefficients(problem, cell, [&](const Coefficient& c) { return ok = holds(c, x, T, times, fault); });
    return ok;
  };
  for (int a = 0; a < count; ++a) {
    const std::size_t node = static_cast<std::size_t>(v[a]);
    if (!at(mesh.point(node), initial[node])) return false;
  }
  ElementNodes nodes;
  gatherNodes(mesh, mesh.cells, cell, nodes);
  PointGeometry g;
  for (const ReferenceElement& ref : rules.of(mesh.cells.code[cell]))
    for (int q = 0; q < ref.pointCount(); ++q) {
      const ShapeAt& s = ref.at(q);
      mapPoint(nodes, ref.dim(), s, g);
      double T = 0.0;
      for (int a = 0; a < count; ++a) T += s.N[a] * initial[static_cast<std::size_t>(v[a])];
      if (!at(g.x, T)) return false;
    }
  return true;
}

// Every cell coefficient at every point; the fault of the lowest cell, the
// same for every thread count.
void checkCellCoefficients(const HeatProblem& problem, const std::vector<double>& initial, const CheckTimes& times) {
  const Mesh& mesh = problem.mesh();
  const KindRules rules;
  const std::int64_t cells = static_cast<std::int64_t>(mesh.cells.size());
  std::int64_t first = std::numeric_limits<std::int64_t>::max();
#pragma omp parallel for schedule(static) reduction(min : first) if (cells > 4096)
  for (std::int64_t e = 0; e < cells; ++e) {
    if (e >= first) continue;
    const std::size_t c = static_cast<std::size_t>(e);
    if (!variesInCell(problem, c)) continue;
    Fault fault;
    if (!cellHolds(problem, rules, initial, times, c, fault)) first = e;
  }
  if (first == std::numeric_limits<std::int64_t>::max()) return;
  Fault fault;
  cellHolds(problem, rules, initial, times, static_cast<std::size_t>(first), fault);
  fail(problem.model(), fault);
}

// The constants, once each: the line names the value and the group.
void checkConstants(const Model& model) {
  const Rule storage = storageRule(model);
  const auto check = [&](const Coefficient& c, const char* name) {
    if (!c.expression->isConstant()) return;
    const double v = (*c.expression)(0, 0, 0, 0);
    if (keeps(c.rule, v)) return;
    const char* must = c.rule == Rule::Emissivity ? "lie in (0, 1]"
                       : c.rule == Rule::Positive ? "be positive"
                                                  : "not be negative";
    std::string text = std::string(c.key) + ": " + name + number(v) + " of group " + *c.group + " must " + must;
    if (v == 0.0 && storage == Rule::Positive && c.rule == storage && std::string(c.key) != "conductivity")
      text += " in a transient run (rho c > 0; a steady run may give 0)";
    throw InputError(model.file, model.lineOf(c.key), text);
  };
  for (const Material& m : model.materials) {
    check({"conductivity", &m.label, &m.conductivity, Rule::Positive}, "");
    check({"density", &m.label, &m.density, storage}, "");
    check({"capacity", &m.label, &m.capacity, storage}, "");
  }
  for (const BoundaryCondition& bc : model.convection)
    check({"convectionVals", &bc.label, &bc.value, Rule::NotNegative}, "h = ");
  for (const BoundaryCondition& bc : model.radiation)
    check({"radiationEmissivity", &bc.label, &bc.value, Rule::Emissivity}, "emissivity ");
}

// Every boundary coefficient at every node and mass-rule point of its
// pieces.
void checkPieceCoefficients(const HeatProblem& problem, const CheckTimes& times) {
  Fault fault;
  const auto checkAll = [&](const std::vector<ConditionPieces>& conditions, const char* valueKey, Rule valueRule,
                            const char* ambientKey) {
    forPiecePoints(problem.mesh(), conditions, [&](const BoundaryCondition& bc, const double* x) {
      const Coefficient value{valueKey, &bc.label, &bc.value, valueRule};
      if (!bc.value.isConstant() && !holds(value, x, 0.0, times, fault)) fail(problem.model(), fault);
      const Coefficient ambient{ambientKey, &bc.label, &bc.ambient, Rule::Finite};
      if (ambientKey && !bc.ambient.isConstant() && !holds(ambient, x, 0.0, times, fault))
        fail(problem.model(), fault);
    });
  };
  checkAll(problem.flux(), "heatFluxVals", Rule::Finite, nullptr);
  checkAll(problem.convection(), "convectionVals", Rule::NotNegative, "convectionTemps");
  checkAll(problem.radiation(), "radiationEmissivity", Rule::Emissivity, "radiationTemps");
}

// The prescribed values at their nodes and the initial field at every node.
void checkNodeValues(const HeatProblem& problem, const CheckTimes& times) {
  const Model& model = problem.model();
  const Mesh& mesh = problem.mesh();
  for (int k = 0; k < (times.transient ? 2 : 1); ++k) {
    const double t = k == 0 ? 0.0 : times.end;
    std::vector<double> g;
    problem.fixedValues(t, g);
    for (std::size_t i = 0; i < g.size(); ++i)
      if (!std::isfinite(g[i])) {
        const std::size_t node = static_cast<std::size_t>(problem.fixedNodes()[i]);
        const BoundaryCondition& bc = model.dirichlet[static_cast<std::size_t>(problem.fixedCondition()[i])];
        throw InputError(model.file, model.lineOf("dirichletVals"),
                         "dirichletVals: '" + bc.value.text() + "' of group " + bc.label + " is " + number(g[i]) +
                             " at node " + std::to_string(mesh.nodeTag[node]) + " " + pointText(mesh.point(node)) +
                             ", t = " + number(t) + "; it must be a finite number");
      }
  }
  if (model.initialTemp.isConstant()) return;
  for (std::size_t i = 0; i < mesh.nodeCount(); ++i) {
    const double* x = mesh.point(i);
    const double v = model.initialTemp(x[0], x[1], x[2], 0.0);
    if (!std::isfinite(v))
      throw InputError(model.file, model.lineOf("initialTemp"),
                       "initialTemp: '" + model.initialTemp.text() + "' is " + number(v) + " at node " +
                           std::to_string(mesh.nodeTag[i]) + " " + pointText(x) + "; it must be a finite number");
  }
}

void checkCoefficientsAt(const HeatProblem& problem, const std::vector<double>& initial) {
  const Model& model = problem.model();
  const CheckTimes times{model.transient ? model.dt * model.steps : 0.0, model.transient};
  checkConstants(model);
  checkNodeValues(problem, times);
  checkPieceCoefficients(problem, times);
  checkCellCoefficients(problem, initial, times);
}

}  // namespace

void checkNonlinearInput(const HeatProblem& problem, const std::vector<double>& initial) {
  checkCoefficientsAt(problem, initial);
  if (!problem.model().radiation.empty()) checkSurroundings(problem);
  if (!problem.model().radiation.empty() || !problem.model().cavity.empty()) checkStartAboveZero(problem, initial);
}

void checkModelInput(const Mesh& mesh, const Model& model) {
  const HeatProblem problem(mesh, model, ModelTerms::Nonlinear);
  checkNonlinearInput(problem, initialFieldOf(problem));
  checkSteadySolvable(problem);
}

}  // namespace thermal
