#include "nonlinear/NonlinearAssembler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "mesh/Mesh.h"
#include "nonlinear/HeatTerms.h"
#include "nonlinear/PhaseChange.h"

namespace thermal {

void ResidualParts::add(const ResidualParts& other) {
  for (std::size_t i = 0; i < free.size(); ++i) free[i] += other.free[i];
  for (std::size_t k = 0; k < fixed.size(); ++k) fixed[k] += other.fixed[k];
  for (std::size_t i = 0; i < scale.size(); ++i) scale[i] += other.scale[i];
  for (std::size_t i = 0; i < floor.size(); ++i) floor[i] += other.floor[i];
}

namespace {

double interpolate(const double* N, const double* u, int n) {
  double s = 0.0;
  for (int a = 0; a < n; ++a) s += N[a] * u[a];
  return s;
}

// The element's residual into the free and prescribed rows, its scale and
// floor into the free rows, its matrix into the free rows and columns.
void scatter(const ElementSystem& e, const DofMap& dofs, const std::int32_t* v, ResidualParts& out, CsrMatrix* J) {
  std::int32_t rows[kMaxElementNodes];
  for (int a = 0; a < e.n; ++a) {
    rows[a] = dofs.row(v[a]);
    if (rows[a] >= 0) {
      const std::size_t r = static_cast<std::size_t>(rows[a]);
      out.free[r] += e.r[a];
      out.scale[r] += e.scale[a];
      out.floor[r] += e.floor[a];
    } else if (const std::int32_t k = dofs.fixedIndex(v[a]); k >= 0) {
      out.fixed[static_cast<std::size_t>(k)] += e.r[a];
    }
  }
  if (!J) return;
  for (int i = 0; i < e.n; ++i) {
    if (rows[i] < 0) continue;
    for (int j = 0; j < e.n; ++j)
      if (rows[j] >= 0) J->val[static_cast<std::size_t>(entryOf(*J, rows[i], rows[j]))] += e.a[i][j];
  }
}

// First-order simplices (lines, triangles, tetrahedra) map affinely: one
// Jacobian for the whole cell.
bool isAffine(int code) { return code == 1 || code == 2 || code == 4; }

void positionAt(const ElementNodes& nodes, const ShapeAt& s, double* x) {
  for (int d = 0; d < 3; ++d) {
    double sum = 0.0;
    for (int a = 0; a < nodes.count; ++a) sum += s.N[a] * nodes.x[a][d];
    x[d] = sum;
  }
}

// The point data of a cell: position, weight, T, grad T and the size of
// grad T's parts.
void cellPoint(const PointGeometry& g, const ShapeAt& s, double weight, const double* Te, int n, QuadraturePoint& p) {
  p.n = n;
  p.N = s.N;
  p.grad = g.grad;
  p.w = weight * g.measure;
  p.T = interpolate(s.N, Te, n);
  for (int d = 0; d < 3; ++d) {
    double gt = 0.0, ga = 0.0;
    for (int a = 0; a < n; ++a) {
      gt += g.grad[d][a] * Te[a];
      ga += std::fabs(g.grad[d][a]) * std::fabs(Te[a]);
    }
    p.gradT[d] = gt;
    p.gradAbsT[d] = ga;
  }
}

void piecePoint(const PointGeometry& g, const ShapeAt& s, double weight, const double* Te, int n, QuadraturePoint& p) {
  p.n = n;
  p.N = s.N;
  p.grad = nullptr;
  p.w = weight * g.measure;
  p.T = interpolate(s.N, Te, n);
}

double rhoCOf(const Material& m, const double* x, double t, double T) {
  return m.density(x[0], x[1], x[2], t, T) * m.capacity(x[0], x[1], x[2], t, T);
}

// d(rho c)/dT
double rhoCSlope(const Material& m, const double* x, double t, double T) {
  const Expression& rho = m.density;
  const Expression& c = m.capacity;
  double slope = 0.0;
  if (rho.dependsOnTemperature()) slope += rho.derivativeT(x[0], x[1], x[2], t, T) * c(x[0], x[1], x[2], t, T);
  if (c.dependsOnTemperature()) slope += rho(x[0], x[1], x[2], t, T) * c.derivativeT(x[0], x[1], x[2], t, T);
  return slope;
}

// The first fault of the lowest cell that has one, noted from cells that
// run on many threads (a fault is rare: the lock costs nothing otherwise).
class CellFaults {
public:
  void check(std::size_t cell, const char* key, const std::string& group, const Expression& e, CoefficientRule rule,
             const double* x, double t, double T, double v, bool mean = false) noexcept {
    if (coefficientKeeps(rule, v)) return;
    const std::int64_t i = static_cast<std::int64_t>(cell);
    if (i >= first_.load(std::memory_order_relaxed)) return;
#pragma omp critical(thermal_coefficient_fault)
    if (i < first_.load(std::memory_order_relaxed)) {  // a cell's first fault: its thread holds the cell
      first_.store(i, std::memory_order_relaxed);
      fault_ = CoefficientFault{true, key, &group, &e, rule, {x[0], x[1], x[2]}, t, T, v, mean};
    }
  }
  const CoefficientFault& fault() const { return fault_; }

private:
  std::atomic<std::int64_t> first_{std::numeric_limits<std::int64_t>::max()};
  CoefficientFault fault_;
};

// Notes the first fault of the pieces and contact faces, which run in
// order on one thread.
void checkInOrder(CoefficientFault& out, const char* key, const std::string& group, const Expression& e,
                  CoefficientRule rule, const double* x, double t, double T, double v) {
  if (out.found || coefficientKeeps(rule, v)) return;
  out = CoefficientFault{true, key, &group, &e, rule, {x[0], x[1], x[2]}, t, T, v, false};
}

// The rule with the highest degree at hand up to `wanted`, and at least
// `least`.
ReferenceElement richestRule(int code, int wanted, int least) {
  for (int degree = wanted; degree > least; --degree) {
    try {
      return ReferenceElement(code, degree);
    } catch (const std::invalid_argument&) {
    }
  }
  return ReferenceElement(code, least);
}

}  // namespace

NonlinearAssembler::NonlinearAssembler(const HeatProblem& problem, const DofMap& dofs, const CellColouring& colouring)
    : problem_(problem),
      mesh_(problem.mesh()),
      dofs_(dofs),
      colouring_(colouring),
      radiationRules_(ELEMENT_CODE_LIMIT, nullptr),
      conductionOfTRules_(ELEMENT_CODE_LIMIT, nullptr) {
  ruleStore_.reserve(2 * static_cast<std::size_t>(N_ELEMENT_KINDS));  // never reallocates after this
  for (int k = 0; k < N_ELEMENT_KINDS; ++k) {
    const ElementKind& kind = ELEMENT_KINDS[k];
    const std::size_t code = static_cast<std::size_t>(kind.code);
    const int stiff = stiffnessDegree(kind);
    ruleStore_.emplace_back(kind.code, std::min(stiff + kind.order, std::max(stiff, massDegree(kind))));
    conductionOfTRules_[code] = &ruleStore_.back();
    if (kind.nDim > 2) continue;  // no piece of a 3-D mesh is a volume
    ruleStore_.push_back(richestRule(kind.code, 5 * std::max(1, kind.order), massDegree(kind)));
    radiationRules_[code] = &ruleStore_.back();
  }
  for (const Material& m : problem.model().materials)
    if (m.conductivityDependsOnTemperature()) symmetric_ = false;
  for (const ContactGroup& c : problem.model().contact)
    if (c.conductance.dependsOnTemperature()) symmetric_ = false;
  axisymmetric_ = problem.model().axisymmetric;
}

const ReferenceElement& NonlinearAssembler::cellRule(std::size_t cell, bool withMass) const {
  const int code = mesh_.cells.code[cell];
  // 2 pi r raises the degree by one: the full rule covers it
  if (withMass || axisymmetric_ || !problem_.sourcesOf(cell).empty()) return tables_.full(code);
  if (problem_.materialOf(cell).conductivityDependsOnTemperature())
    return *conductionOfTRules_[static_cast<std::size_t>(code)];
  return tables_.conduction(code);
}

void NonlinearAssembler::assemble(const EquationTerms& terms, const std::vector<double>& T, ResidualParts& out,
                                  CsrMatrix* J, Linearisation kind) const {
  const std::size_t rows = static_cast<std::size_t>(dofs_.freeCount());
  out.free.assign(rows, 0.0);
  out.scale.assign(rows, 0.0);
  out.floor.assign(rows, 0.0);
  out.fixed.assign(problem_.fixedNodes().size(), 0.0);
  out.fault = CoefficientFault{};
  if (J) std::fill(J->val.begin(), J->val.end(), 0.0);
  addCells(terms, T, out, J, kind);
  addPieces(terms, T, out, J, kind);
}

void NonlinearAssembler::addCells(const EquationTerms& terms, const std::vector<double>& T, ResidualParts& out,
                                  CsrMatrix* J, Linearisation kind) const {
  const bool withMass = terms.massWeight != 0.0;
  const bool slopes = J && kind == Linearisation::Newton;  // derivatives of the coefficients wanted
  CellFaults faults;
  forEachCellByColour(colouring_, [&](std::size_t e) {
    ElementNodes nodes;
    gatherNodes(mesh_, mesh_.cells, e, nodes);
    const std::int32_t* v = mesh_.cells.nodesOf(e);
    const int n = nodes.count;
    double Te[kMaxElementNodes], T0e[kMaxElementNodes];
    valuesAt(T, v, n, Te);
    if (withMass) valuesAt(*terms.start, v, n, T0e);
    const Material& m = problem_.materialOf(e);
    const std::vector<const Source*>& sources = problem_.sourcesOf(e);
    const ReferenceElement& ref = cellRule(e, withMass);
    const bool latent = withMass && m.phase.active();
    double diagonal[kMaxElementNodes] = {}, mass = 0.0;  // of the latent term's lumped masses
    ElementSystem es;
    es.reset(n, J != nullptr, kind);
    const bool affine = isAffine(mesh_.cells.code[e]);
    PointGeometry g;
    QuadraturePoint p;
    for (int q = 0; q < ref.pointCount(); ++q) {
      const ShapeAt& s = ref.at(q);
      if (q == 0 || !affine)
        mapWithGradients(nodes, ref.dim(), s, g);
      else
        positionAt(nodes, s, g.x);  // the measure and the gradients of the first point hold
      cellPoint(g, s, ref.weight(q), Te, n, p);
      const double* x = g.x;
      if (axisymmetric_) p.w *= ringFactor(x);
      const double t = terms.t;
      if (m.anisotropic()) {
        double K[6], dK[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        m.tensorAt(x[0], x[1], x[2], t, p.T, K);
        if (slopes) m.tensorSlopeAt(x[0], x[1], x[2], t, p.T, dK);
        addTensorConduction(p, K, dK, terms.weight, es);
      } else {
        const double k = m.conductivity(x[0], x[1], x[2], t, p.T);
        faults.check(e, "conductivity", m.label, m.conductivity, CoefficientRule::Positive, x, t, p.T, k);
        const double dk = slopes ? m.conductivity.derivativeT(x[0], x[1], x[2], t, p.T) : 0.0;
        addConduction(p, k, dk, terms.weight, es);
      }
      if (!sources.empty()) {
        double Q = 0.0, dQ = 0.0;
        for (const Source* src : sources) {
          const double Qs = src->value(x[0], x[1], x[2], t, p.T);
          faults.check(e, "sourceVals", src->label, src->value, CoefficientRule::Finite, x, t, p.T, Qs);
          Q += Qs;
          if (slopes) dQ += src->value.derivativeT(x[0], x[1], x[2], t, p.T);
        }
        addSource(p, Q, dQ, terms.weight, es);
      }
      if (withMass) {
        const double T0 = interpolate(s.N, T0e, n);
        const double Tm = 0.5 * (p.T + T0);
        const double dRhoC = slopes ? rhoCSlope(m, x, terms.massTime, Tm) : 0.0;
        const double tm = terms.massTime;
        const double rho = m.density(x[0], x[1], x[2], tm, Tm), cap = m.capacity(x[0], x[1], x[2], tm, Tm);
        faults.check(e, "density", m.label, m.density, CoefficientRule::Positive, x, tm, Tm, rho, true);
        faults.check(e, "capacity", m.label, m.capacity, CoefficientRule::Positive, x, tm, Tm, cap, true);
        addCapacity(p, rho * cap, dRhoC, T0, terms.massWeight, es);
        if (latent) {
          const double wRho = p.w * m.density(x[0], x[1], x[2], terms.massTime, T0);
          for (int a = 0; a < n; ++a) diagonal[a] += wRho * s.N[a] * s.N[a];
          mass += wRho;
        }
      }
    }
    if (latent) {
      double lumped[kMaxElementNodes];
      lumpDiagonal(diagonal, mass, n, lumped);
      addLatentHeat(lumped, Te, T0e, m.phase, terms.massWeight, es);
    }
    scatter(es, dofs_, v, out, J);
  });
  out.fault = faults.fault();
}

void NonlinearAssembler::addPieces(const EquationTerms& terms, const std::vector<double>& T, ResidualParts& out,
                                   CsrMatrix* J, Linearisation kind) const {
  const Model& model = problem_.model();
  // term(bc, x, p, es) adds one condition's term at a point of a piece
  auto loop = [&](const std::vector<ConditionPieces>& conditions, bool radiation, auto term) {
    for (const ConditionPieces& cp : conditions)
      for (const std::int32_t piece : cp.pieces) {
        const std::size_t pc = static_cast<std::size_t>(piece);
        ElementNodes nodes;
        gatherNodes(mesh_, mesh_.pieces, pc, nodes);
        const std::int32_t* v = mesh_.pieces.nodesOf(pc);
        double Te[kMaxElementNodes];
        valuesAt(T, v, nodes.count, Te);
        const int code = mesh_.pieces.code[pc];
        const ReferenceElement& ref = radiation ? radiationRule(code) : tables_.boundary(code);
        ElementSystem es;
        es.reset(nodes.count, J != nullptr, kind);
        PointGeometry g;
        QuadraturePoint p;
        for (int q = 0; q < ref.pointCount(); ++q) {
          const ShapeAt& s = ref.at(q);
          mapPoint(nodes, ref.dim(), s, g);
          piecePoint(g, s, ref.weight(q), Te, nodes.count, p);
          if (axisymmetric_) p.w *= ringFactor(g.x);
          term(*cp.condition, g.x, p, es);
        }
        scatter(es, dofs_, v, out, J);
      }
  };
  const double t = terms.t, c = terms.weight;
  const bool slopes = J && kind == Linearisation::Newton;
  // d/dT of a boundary value (0 when it does not use T or no slope is wanted)
  auto slope = [&](const Expression& e, const double* x, double T) {
    return slopes && e.dependsOnTemperature() ? e.derivativeT(x[0], x[1], x[2], t, T) : 0.0;
  };
  loop(problem_.flux(), false,
       [&](const BoundaryCondition& bc, const double* x, const QuadraturePoint& p, ElementSystem& es) {
         const double q = bc.value(x[0], x[1], x[2], t, p.T);
         checkInOrder(out.fault, "heatFluxVals", bc.label, bc.value, CoefficientRule::Finite, x, t, p.T, q);
         addHeatFlux(p, q, slope(bc.value, x, p.T), c, es);
       });
  loop(problem_.convection(), false,
       [&](const BoundaryCondition& bc, const double* x, const QuadraturePoint& p, ElementSystem& es) {
         const double h = bc.value(x[0], x[1], x[2], t, p.T);
         checkInOrder(out.fault, "convectionVals", bc.label, bc.value, CoefficientRule::NotNegative, x, t, p.T, h);
         addConvection(p, h, slope(bc.value, x, p.T), bc.ambient(x[0], x[1], x[2], t), c, es);
       });
  const double zero = model.absoluteZero, sigma = model.stefanBoltzmann;
  loop(problem_.radiation(), true,
       [&](const BoundaryCondition& bc, const double* x, const QuadraturePoint& p, ElementSystem& es) {
         const double eps = bc.value(x[0], x[1], x[2], t, p.T);
         checkInOrder(out.fault, "radiationEmissivity", bc.label, bc.value, CoefficientRule::Emissivity, x, t, p.T, eps);
         const double epsSigma = eps * sigma;
         addRadiation(p, epsSigma, slope(bc.value, x, p.T) * sigma, p.T - zero, bc.ambient(x[0], x[1], x[2], t) - zero,
                      c, es);
       });
  addPointHeat(terms, out);
  addContacts(terms, T, out, J, kind);
}

template <class Visit>
void NonlinearAssembler::forContactPoints(std::size_t f, const std::vector<double>& T, Visit at) const {
  const ElementList& faces = mesh_.contacts;
  const int n = faces.nodeCount(f) / 2;
  const std::int32_t* v = faces.nodesOf(f);
  ElementNodes nodes;
  nodes.count = n;
  for (int a = 0; a < n; ++a)
    for (int d = 0; d < 3; ++d) nodes.x[a][d] = mesh_.point(static_cast<std::size_t>(v[a]))[d];
  double Tm[kMaxElementNodes], Tp[kMaxElementNodes];
  valuesAt(T, v, n, Tm);
  valuesAt(T, v + n, n, Tp);
  const ReferenceElement& ref = tables_.boundary(faces.code[f]);
  PointGeometry g;
  for (int q = 0; q < ref.pointCount(); ++q) {
    const ShapeAt& s = ref.at(q);
    mapPoint(nodes, ref.dim(), s, g);
    const double w = ref.weight(q) * g.measure * (axisymmetric_ ? ringFactor(g.x) : 1.0);
    at(g.x, w, s.N, interpolate(s.N, Tm, n), interpolate(s.N, Tp, n));
  }
}

// h_c(Tm) (T- - T+) over each face pair, the - nodes first in the
// element's system.
void NonlinearAssembler::addContacts(const EquationTerms& terms, const std::vector<double>& T, ResidualParts& out,
                                     CsrMatrix* J, Linearisation kind) const {
  const double t = terms.t;
  const bool slopes = J && kind == Linearisation::Newton;
  for (const ContactFaces& cf : problem_.contact()) {
    const Expression& h = cf.group->conductance;
    for (const std::int32_t face : cf.faces) {
      const std::size_t f = static_cast<std::size_t>(face);
      const int n = mesh_.contacts.nodeCount(f) / 2;
      ElementSystem es;
      es.reset(2 * n, J != nullptr, kind);
      double M[kMaxElementNodes];
      forContactPoints(f, T, [&](const double* x, double w, const double* N, double Tminus, double Tplus) {
        for (int a = 0; a < n; ++a) {
          M[a] = N[a];
          M[n + a] = -N[a];
        }
        QuadraturePoint p;
        p.n = 2 * n;
        p.N = M;
        p.w = w;
        p.T = Tminus - Tplus;
        const double Tmean = 0.5 * (Tminus + Tplus);
        const double dh = slopes && h.dependsOnTemperature() ? h.derivativeT(x[0], x[1], x[2], t, Tmean) : 0.0;
        const double hc = h(x[0], x[1], x[2], t, Tmean);
        checkInOrder(out.fault, "contactConductance", cf.group->label, h, CoefficientRule::NotNegative, x, t, Tmean, hc);
        addContact(p, hc, dh, Tminus, Tplus, terms.weight, es);
      });
      scatter(es, dofs_, mesh_.contacts.nodesOf(f), out, J);
    }
  }
}

std::vector<double> NonlinearAssembler::contactHeat(double t, const std::vector<double>& T) const {
  std::vector<double> heat;
  for (const ContactFaces& cf : problem_.contact()) {
    const Expression& h = cf.group->conductance;
    double sum = 0.0;
    for (const std::int32_t face : cf.faces)
      if (problem_.countsContact(static_cast<std::size_t>(face)))
        forContactPoints(static_cast<std::size_t>(face), T,
                         [&](const double* x, double w, const double*, double Tminus, double Tplus) {
                           sum += w * h(x[0], x[1], x[2], t, 0.5 * (Tminus + Tplus)) * (Tminus - Tplus);
                         });
    heat.push_back(sum);
  }
  return heat;
}

// -weight Q / n at each of the n nodes of a point load's group (n over the
// whole mesh).
void NonlinearAssembler::addPointHeat(const EquationTerms& terms, ResidualParts& out) const {
  for (const PointHeatNodes& group : problem_.pointHeat()) {
    const double share = 1.0 / static_cast<double>(group.groupNodes);
    for (const std::int32_t node : group.nodes) {
      const double* x = mesh_.point(static_cast<std::size_t>(node));
      const double v = -terms.weight * share * group.load->value(x[0], x[1], x[2], terms.t);
      if (const std::int32_t r = dofs_.row(node); r >= 0) {
        const std::size_t i = static_cast<std::size_t>(r);
        out.free[i] += v;
        out.scale[i] += std::fabs(v);
        out.floor[i] += std::fabs(v);
      } else if (const std::int32_t k = dofs_.fixedIndex(node); k >= 0) {
        out.fixed[static_cast<std::size_t>(k)] += v;
      }
    }
  }
}

// The integral over cell e, with the rule of every cell term, of
// density(x, u, v), u and v the fields U and V at the point.
template <class Density>
double NonlinearAssembler::cellIntegral(std::size_t e, const std::vector<double>& U, const std::vector<double>& V,
                                        Density density) const {
  ElementNodes nodes;
  gatherNodes(mesh_, mesh_.cells, e, nodes);
  const std::int32_t* v = mesh_.cells.nodesOf(e);
  double Ue[kMaxElementNodes], Ve[kMaxElementNodes];
  valuesAt(U, v, nodes.count, Ue);
  valuesAt(V, v, nodes.count, Ve);
  const ReferenceElement& ref = tables_.full(mesh_.cells.code[e]);
  PointGeometry g;
  double sum = 0.0;
  for (int q = 0; q < ref.pointCount(); ++q) {
    const ShapeAt& s = ref.at(q);
    mapPoint(nodes, ref.dim(), s, g);
    sum += ref.weight(q) * g.measure * (axisymmetric_ ? ringFactor(g.x) : 1.0) *
           density(g.x, interpolate(s.N, Ue, nodes.count), interpolate(s.N, Ve, nodes.count));
  }
  return sum;
}

GroupHeat NonlinearAssembler::groupHeat(double t, const std::vector<double>& T) const {
  const Model& model = problem_.model();
  // The integral over each condition's pieces of density(bc, x, T).
  auto integrate = [&](const std::vector<ConditionPieces>& conditions, bool radiation, auto density) {
    std::vector<double> heat;
    for (const ConditionPieces& cp : conditions) {
      double sum = 0.0;
      for (const std::int32_t piece : cp.pieces) {
        const std::size_t pc = static_cast<std::size_t>(piece);
        if (!problem_.countsPiece(pc)) continue;
        ElementNodes nodes;
        gatherNodes(mesh_, mesh_.pieces, pc, nodes);
        double Te[kMaxElementNodes];
        valuesAt(T, mesh_.pieces.nodesOf(pc), nodes.count, Te);
        const int code = mesh_.pieces.code[pc];
        const ReferenceElement& ref = radiation ? radiationRule(code) : tables_.boundary(code);
        PointGeometry g;
        for (int q = 0; q < ref.pointCount(); ++q) {
          const ShapeAt& s = ref.at(q);
          mapPoint(nodes, ref.dim(), s, g);
          sum += ref.weight(q) * g.measure * (axisymmetric_ ? ringFactor(g.x) : 1.0) *
                 density(*cp.condition, g.x, interpolate(s.N, Te, nodes.count));
        }
      }
      heat.push_back(sum);
    }
    return heat;
  };
  GroupHeat heat;
  heat.flux = integrate(problem_.flux(), false, [&](const BoundaryCondition& bc, const double* x, double Tq) {
    return bc.value(x[0], x[1], x[2], t, Tq);
  });
  heat.convection = integrate(problem_.convection(), false, [&](const BoundaryCondition& bc, const double* x, double Tq) {
    return bc.value(x[0], x[1], x[2], t, Tq) * (bc.ambient(x[0], x[1], x[2], t) - Tq);
  });
  const double zero = model.absoluteZero, sigma = model.stefanBoltzmann;
  heat.radiation = integrate(problem_.radiation(), true, [&](const BoundaryCondition& bc, const double* x, double Tq) {
    return radiationIn(bc.value(x[0], x[1], x[2], t, Tq) * sigma, Tq - zero, bc.ambient(x[0], x[1], x[2], t) - zero);
  });
  for (const PointHeatNodes& group : problem_.pointHeat()) {
    const double share = 1.0 / static_cast<double>(group.groupNodes);
    double sum = 0.0;
    for (const std::int32_t node : group.nodes) {
      if (!problem_.countsNode(static_cast<std::size_t>(node))) continue;
      const double* x = mesh_.point(static_cast<std::size_t>(node));
      sum += share * group.load->value(x[0], x[1], x[2], t);
    }
    heat.point.push_back(sum);
  }
  heat.contact = contactHeat(t, T);
  if (problem_.hasSources())
    heat.source = sumOverCells(colouring_, [&](std::size_t e) {
      const std::vector<const Source*>& sources = problem_.sourcesOf(e);
      if (sources.empty() || !problem_.countsCell(e)) return 0.0;
      return cellIntegral(e, T, T, [&](const double* x, double Tq, double) {
        double Q = 0.0;
        for (const Source* src : sources) Q += src->value(x[0], x[1], x[2], t, Tq);
        return Q;
      });
    });
  return heat;
}

double NonlinearAssembler::storedHeat(double t, const std::vector<double>& T1, const std::vector<double>& T0) const {
  return sumOverCells(colouring_, [&](std::size_t e) {
    if (!problem_.countsCell(e)) return 0.0;
    const Material& m = problem_.materialOf(e);
    const double sensible = cellIntegral(e, T1, T0, [&](const double* x, double a, double b) {
      return rhoCOf(m, x, t, 0.5 * (a + b)) * (a - b);
    });
    if (!m.phase.active()) return sensible;
    return sensible + nodalIntegral(e, T0, [&](const double* x, double T0q) { return m.density(x[0], x[1], x[2], t, T0q); },
                                    [&](std::int32_t node) {
                                      const std::size_t i = static_cast<std::size_t>(node);
                                      return m.phase.latentHeat *
                                             (liquidFraction(m.phase, T1[i]) - liquidFraction(m.phase, T0[i]));
                                    });
  });
}

std::vector<double> NonlinearAssembler::liquidVolumes(const std::vector<double>& T) const {
  const std::vector<Material>& materials = problem_.model().materials;
  std::vector<double> sums(2 * materials.size(), 0.0);
  const auto one = [](const double*, double) { return 1.0; };
  for (std::size_t k = 0; k < materials.size(); ++k) {
    const Material& m = materials[k];
    if (!m.phase.active()) continue;
    for (int part = 0; part < 2; ++part)
      sums[2 * k + part] = sumOverCells(colouring_, [&](std::size_t e) {
        if (!problem_.countsCell(e) || &problem_.materialOf(e) != &m) return 0.0;
        return nodalIntegral(e, T, one, [&](std::int32_t node) {
          return part == 0 ? liquidFraction(m.phase, T[static_cast<std::size_t>(node)]) : 1.0;
        });
      });
  }
  return sums;
}

// sum_i m_i value(node i) over cell e, m_i its masses of the given density
// (of x and U at the point) lumped by diagonal scaling.
template <class Density, class Value>
double NonlinearAssembler::nodalIntegral(std::size_t e, const std::vector<double>& U, Density density,
                                         Value value) const {
  ElementNodes nodes;
  gatherNodes(mesh_, mesh_.cells, e, nodes);
  const std::int32_t* v = mesh_.cells.nodesOf(e);
  const int n = nodes.count;
  double Ue[kMaxElementNodes], diagonal[kMaxElementNodes] = {}, lumped[kMaxElementNodes];
  valuesAt(U, v, n, Ue);
  const ReferenceElement& ref = tables_.full(mesh_.cells.code[e]);
  PointGeometry g;
  double mass = 0.0;
  for (int q = 0; q < ref.pointCount(); ++q) {
    const ShapeAt& s = ref.at(q);
    mapPoint(nodes, ref.dim(), s, g);
    const double w = ref.weight(q) * g.measure * (axisymmetric_ ? ringFactor(g.x) : 1.0) *
                     density(g.x, interpolate(s.N, Ue, n));
    for (int a = 0; a < n; ++a) diagonal[a] += w * s.N[a] * s.N[a];
    mass += w;
  }
  lumpDiagonal(diagonal, mass, n, lumped);
  double sum = 0.0;
  for (int a = 0; a < n; ++a) sum += lumped[a] * value(v[a]);
  return sum;
}

}  // namespace thermal
