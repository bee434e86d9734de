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

// Calls check(bc, x, T) at every node and every point of the mass rule of
// every piece of the conditions, T the field there (0 without one); stops
// at the first throw.
template <class Check>
void forPiecePoints(const Mesh& mesh, const std::vector<ConditionPieces>& conditions, Check check,
                    const std::vector<double>* field = nullptr) {
  std::map<int, ReferenceElement> rules;
  for (const ConditionPieces& cp : conditions)
    for (const std::int32_t piece : cp.pieces) {
      const std::size_t pc = static_cast<std::size_t>(piece);
      const std::int32_t* v = mesh.pieces.nodesOf(pc);
      const int count = mesh.pieces.nodeCount(pc);
      const auto valueAt = [&](int a) { return field ? (*field)[static_cast<std::size_t>(v[a])] : 0.0; };
      for (int a = 0; a < count; ++a) check(*cp.condition, mesh.point(static_cast<std::size_t>(v[a])), valueAt(a));
      const int code = mesh.pieces.code[pc];
      auto it = rules.find(code);
      if (it == rules.end()) it = rules.emplace(code, ReferenceElement(code, massDegree(*findElementKind(code)))).first;
      const ReferenceElement& ref = it->second;
      ElementNodes nodes;
      gatherNodes(mesh, mesh.pieces, pc, nodes);
      PointGeometry g;
      for (int q = 0; q < ref.pointCount(); ++q) {
        mapPoint(nodes, ref.dim(), ref.at(q), g);
        double T = 0.0;
        for (int a = 0; a < count; ++a) T += ref.at(q).N[a] * valueAt(a);
        check(*cp.condition, g.x, T);
      }
    }
}

// The surrounding temperatures at t = 0 at or above absolute zero (the
// emissivity is a coefficient, checked with the others).
void checkSurroundings(const HeatProblem& problem) {
  const Model& model = problem.model();
  const double zero = model.absoluteZero;
  forPiecePoints(problem.mesh(), problem.radiation(), [&](const BoundaryCondition& bc, const double* x, double) {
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

using Rule = CoefficientRule;

bool keeps(Rule rule, double v) { return coefficientKeeps(rule, v); }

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

// "KEY: 'text' of group G is V at (x, y, z)[, t = ..][, T = .. (field)]; rule"
std::string faultText(const char* key, const std::string& group, const Expression& e, Rule rule, const double* x,
                      double t, double T, double value, bool always, const std::string& field) {
  std::string where = " at " + pointText(x);
  if (always || e.dependsOnTime() || t != 0.0) where += ", t = " + number(t);
  if (e.dependsOnTemperature()) where += ", T = " + number(T) + " (" + field + ")";
  return std::string(key) + ": '" + e.text() + "' of group " + group + " is " + number(value) + where + "; " +
         ruleText(rule, value);
}

[[noreturn]] void fail(const Model& model, const Fault& f) {
  throw InputError(model.file, model.lineOf(f.c.key),
                   faultText(f.c.key, *f.c.group, *f.c.expression, f.c.rule, f.x, f.t, f.T, f.value, false,
                             "the initial field"));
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
  for (const ContactGroup& c : model.contact)
    check({"contactConductance", &c.label, &c.conductance, Rule::NotNegative}, "h_c = ");
}

// A contact conductance of x, y, z, t or T at the nodes and the points of
// every face pair, T the mean of the two sides' initial field.
void checkContactConductance(const HeatProblem& problem, const std::vector<double>& initial, const CheckTimes& times) {
  const Mesh& mesh = problem.mesh();
  const ElementList& faces = mesh.contacts;
  Fault fault;
  std::map<int, ReferenceElement> rules;
  for (const ContactFaces& cf : problem.contact()) {
    const Coefficient c{"contactConductance", &cf.group->label, &cf.group->conductance, Rule::NotNegative};
    if (c.expression->isConstant()) continue;
    for (const std::int32_t face : cf.faces) {
      const std::size_t f = static_cast<std::size_t>(face);
      const int n = faces.nodeCount(f) / 2;
      const std::int32_t* v = faces.nodesOf(f);
      const auto mean = [&](int a) {
        return 0.5 * (initial[static_cast<std::size_t>(v[a])] + initial[static_cast<std::size_t>(v[n + a])]);
      };
      for (int a = 0; a < n; ++a)
        if (!holds(c, mesh.point(static_cast<std::size_t>(v[a])), mean(a), times, fault)) fail(problem.model(), fault);
      const int code = faces.code[f];
      auto it = rules.find(code);
      if (it == rules.end()) it = rules.emplace(code, ReferenceElement(code, massDegree(*findElementKind(code)))).first;
      const ReferenceElement& ref = it->second;
      ElementNodes nodes;
      nodes.count = n;
      for (int a = 0; a < n; ++a)
        for (int d = 0; d < 3; ++d) nodes.x[a][d] = mesh.point(static_cast<std::size_t>(v[a]))[d];
      PointGeometry g;
      for (int q = 0; q < ref.pointCount(); ++q) {
        mapPoint(nodes, ref.dim(), ref.at(q), g);
        double T = 0.0;
        for (int a = 0; a < n; ++a) T += ref.at(q).N[a] * mean(a);
        if (!holds(c, g.x, T, times, fault)) fail(problem.model(), fault);
      }
    }
  }
}

// Every boundary coefficient at every node and mass-rule point of its
// pieces (one of T at the initial field).
void checkPieceCoefficients(const HeatProblem& problem, const std::vector<double>& initial, const CheckTimes& times) {
  Fault fault;
  const auto checkAll = [&](const std::vector<ConditionPieces>& conditions, const char* valueKey, Rule valueRule,
                            const char* ambientKey) {
    forPiecePoints(
        problem.mesh(), conditions,
        [&](const BoundaryCondition& bc, const double* x, double T) {
          const Coefficient value{valueKey, &bc.label, &bc.value, valueRule};
          if (!bc.value.isConstant() && !holds(value, x, T, times, fault)) fail(problem.model(), fault);
          const Coefficient ambient{ambientKey, &bc.label, &bc.ambient, Rule::Finite};
          if (ambientKey && !bc.ambient.isConstant() && !holds(ambient, x, 0.0, times, fault))
            fail(problem.model(), fault);
        },
        &initial);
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

// Whether a tensor (xx, yy, zz, xy, yz, zx) is positive definite in dim
// dimensions (its leading minors positive; NaN fails).
bool positiveDefinite(const double* K, int dim) {
  const double m1 = K[0], m2 = K[0] * K[1] - K[3] * K[3];
  if (!(m1 > 0.0 && m2 > 0.0)) return false;
  if (dim < 3) return true;
  const double m3 = K[0] * (K[1] * K[2] - K[4] * K[4]) - K[3] * (K[3] * K[2] - K[4] * K[5]) +
                    K[5] * (K[3] * K[4] - K[1] * K[5]);
  return m3 > 0.0;
}

// An anisotropic conductivity positive definite at every point of the
// rules of every cell of its groups under the initial field (and at the
// end of a transient run when it depends on t); the lowest cell that is
// not is named.
void checkTensors(const HeatProblem& problem, const std::vector<double>& initial, const CheckTimes& times) {
  const Mesh& mesh = problem.mesh();
  const Model& model = problem.model();
  const KindRules rules;
  for (std::size_t e = 0; e < mesh.cells.size(); ++e) {
    const Material& m = problem.materialOf(e);
    if (!m.anisotropic()) continue;
    const int n = times.transient && m.conductivityDependsOnTime() ? 2 : 1;
    for (const ReferenceElement& ref : rules.of(mesh.cells.code[e]))
      for (int q = 0; q < ref.pointCount(); ++q)
        for (int k = 0; k < n; ++k) {
          const double t = k == 0 ? 0.0 : times.end;
          const FieldPoint p = fieldAt(mesh, e, ref.at(q), initial);
          double K[6];
          m.tensorAt(p.x[0], p.x[1], p.x[2], t, p.value, K);
          if (positiveDefinite(K, mesh.dim)) continue;
          std::string entries;
          for (int i = 0; i < (mesh.dim == 3 ? 6 : 3); ++i)
            entries += (i ? ", " : "") + number(K[i == 2 && mesh.dim == 2 ? 3 : i]);
          throw InputError(model.file, model.lineOf("conductivity"),
                           "conductivity: the tensor of group " + m.label + " is not positive definite at " +
                               pointText(p.x) + " (cell " + std::to_string(mesh.cells.tag[e]) + ", t = " +
                               number(t) + ", T = " + number(p.value) + "): [" + entries +
                               "]; its diagonal must be positive and kxy^2 below kxx kyy (each 2 x 2 and the 3 x 3 "
                               "minor positive in 3-D)");
        }
  }
}

void checkCoefficientsAt(const HeatProblem& problem, const std::vector<double>& initial) {
  const Model& model = problem.model();
  const CheckTimes times{model.transient ? model.dt * model.steps : 0.0, model.transient};
  checkConstants(model);
  checkNodeValues(problem, times);
  checkPieceCoefficients(problem, initial, times);
  checkContactConductance(problem, initial, times);
  checkCellCoefficients(problem, initial, times);
  checkTensors(problem, initial, times);
}

}  // namespace

std::string coefficientFaultText(const Model& model, const CoefficientFault& f, const std::string& field) {
  const std::string of = f.meanOfStep ? "the mean of the step's start and " + field : field;
  return fileMessage(model.file, model.lineOf(f.key),
                     faultText(f.key, *f.group, *f.expression, f.rule, f.x, f.t, f.T, f.value, true, of));
}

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
