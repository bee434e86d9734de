#include "nonlinear/CavityTerm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "core/Error.h"
#include "fem/ElementGeometry.h"
#include "fem/ReferenceElement.h"
#include "linalg/VectorOps.h"
#include "mesh/Mesh.h"
#include "radiation/CavityGeometry.h"
#include "radiation/RadiosityExchange.h"
#include "radiation/ViewFactors.h"

namespace thermal {

namespace {

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

}  // namespace

struct CavityTerm::Enclosure {
  int id = 1;
  const Expression* ambient = nullptr;  // null: closed
  std::vector<int> groupOfFace;         // index into Model::cavity
  CavityGeometry geometry;
  ViewFactors vf;
  std::unique_ptr<RadiosityExchange> exchange;
  // The faces' node weights w_fa in compressed rows, and their centres.
  std::vector<std::int64_t> begin;
  std::vector<std::int32_t> node;
  std::vector<double> weight;
  std::vector<double> centre;
  // State of the last evaluation: d eps/dT per face.
  std::vector<double> dEpsdT;
};

CavityTerm::CavityTerm(const Mesh& mesh, const Model& model, const DofMap& dofs, const std::vector<double>& initial)
    : mesh_(mesh), model_(model), dofs_(dofs) {
  const int line = model.lineOf("cavityGrps");
  const std::vector<int> ids = model.enclosureIds();
  std::map<int, ReferenceElement> rules;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    auto e = std::make_unique<Enclosure>();
    e->id = ids[k];
    if (!model.cavityAmbient.empty()) {
      const std::size_t entry = model.cavityAmbient.size() == 1 ? 0 : k;
      if (!model.cavityClosed[entry]) e->ambient = &model.cavityAmbient[entry];
    }
    std::vector<std::size_t> pieces;
    for (std::size_t g = 0; g < model.cavity.size(); ++g) {
      if (model.cavity[g].enclosure != e->id) continue;
      for (std::size_t p = 0; p < mesh.pieces.size(); ++p)
        if (mesh.pieces.group[p] == model.cavity[g].group) {
          pieces.push_back(p);
          e->groupOfFace.push_back(static_cast<int>(g));
        }
    }
    ViewFactorOptions opt;
    opt.open = e->ambient != nullptr;
    try {
      checkViewFactorMemory(static_cast<std::int64_t>(pieces.size()), mesh.dim, opt);
      e->geometry = buildCavity(mesh, pieces);
      e->vf = computeViewFactors(e->geometry, opt);
    } catch (const InputError& error) {
      throw InputError(model.file, line, std::string("cavityGrps: ") + error.what());
    }
    e->exchange = std::make_unique<RadiosityExchange>(e->vf, model.stefanBoltzmann);
    // w_fa = int_f N_a / A_f by the mass rule of the face's kind.
    e->begin.push_back(0);
    for (std::size_t p : pieces) {
      const int code = mesh.pieces.code[p];
      auto it = rules.find(code);
      if (it == rules.end()) it = rules.emplace(code, ReferenceElement(code, massDegree(*findElementKind(code)))).first;
      const ReferenceElement& ref = it->second;
      ElementNodes nodes;
      gatherNodes(mesh, mesh.pieces, p, nodes);
      std::vector<double> w(static_cast<std::size_t>(nodes.count), 0.0);
      double area = 0.0, c[3] = {0.0, 0.0, 0.0};
      PointGeometry g;
      for (int q = 0; q < ref.pointCount(); ++q) {
        mapPoint(nodes, ref.dim(), ref.at(q), g);
        const double wq = ref.weight(q) * g.measure;
        area += wq;
        for (int a = 0; a < nodes.count; ++a) w[static_cast<std::size_t>(a)] += wq * ref.at(q).N[a];
        for (int d = 0; d < 3; ++d) c[d] += wq * g.x[d];
      }
      for (int a = 0; a < nodes.count; ++a) {
        e->node.push_back(mesh.pieces.nodesOf(p)[a]);
        e->weight.push_back(w[static_cast<std::size_t>(a)] / area);
      }
      for (int d = 0; d < 3; ++d) e->centre.push_back(c[d] / area);
      e->begin.push_back(static_cast<std::int64_t>(e->node.size()));
    }
    enclosures_.push_back(std::move(e));
  }
  // The emissivities and surroundings at the start.
  ResidualParts probe;
  probe.free.assign(static_cast<std::size_t>(dofs.freeCount()), 0.0);
  probe.scale = probe.floor = probe.free;
  probe.fixed.assign(static_cast<std::size_t>(dofs.fixedCount()), 0.0);
  addResidual(0.0, 1.0, initial, probe);
}

CavityTerm::~CavityTerm() = default;

void CavityTerm::evaluate(Enclosure& e, double t, const std::vector<double>& T, std::vector<double>& Q) const {
  const std::int32_t n = e.vf.faces;
  const double zero = model_.absoluteZero;
  std::vector<double> Ta(static_cast<std::size_t>(n)), eps(Ta.size());
  e.dEpsdT.assign(Ta.size(), 0.0);
  for (std::int32_t f = 0; f < n; ++f) {
    const std::size_t i = static_cast<std::size_t>(f);
    double Tf = 0.0;
    for (std::int64_t k = e.begin[i]; k < e.begin[i + 1]; ++k)
      Tf += e.weight[static_cast<std::size_t>(k)] * T[static_cast<std::size_t>(e.node[static_cast<std::size_t>(k)])];
    const CavityGroup& group = model_.cavity[static_cast<std::size_t>(e.groupOfFace[i])];
    const double* x = e.centre.data() + 3 * i;
    eps[i] = group.emissivity(x[0], x[1], x[2], t, Tf);
    if (!(eps[i] > 0.0 && eps[i] <= 1.0))
      throw InputError(model_.file, model_.lineOf("cavityEmissivity"),
                       "cavityEmissivity: emissivity " + number(eps[i]) + " of group " + group.label + " at (" +
                           number(x[0]) + ", " + number(x[1]) + ", " + number(x[2]) + ") is outside (0, 1] at t = " +
                           number(t) + ", T = " + number(Tf));
    if (group.emissivity.dependsOnTemperature()) e.dEpsdT[i] = group.emissivity.derivativeT(x[0], x[1], x[2], t, Tf);
    Ta[i] = Tf - zero;
  }
  double ambient = 0.0;
  if (e.ambient) {
    ambient = (*e.ambient)(0.0, 0.0, 0.0, t) - zero;
    if (!(ambient >= 0.0))
      throw InputError(model_.file, model_.lineOf("cavityAmbient"),
                       "cavityAmbient: surrounding temperature " + number(ambient + zero) + " of enclosure " +
                           std::to_string(e.id) + " at t = " + number(t) + " is below absolute zero (absoluteZero = " +
                           number(zero) + ")" + (zero == 0.0 ? "; for a model in Celsius set absoluteZero = -273.15" : ""));
  }
  Q.resize(Ta.size());
  e.exchange->heatIn(Ta.data(), eps.data(), ambient, Q.data());
}

void CavityTerm::addResidual(double t, double c, const std::vector<double>& T, ResidualParts& out) const {
  weight_ = c;
  std::vector<double> Q;
  for (const auto& e : enclosures_) {
    evaluate(*e, t, T, Q);
    const std::vector<double>& J = e->exchange->radiosity();
    for (std::size_t f = 0; f < Q.size(); ++f) {
      // The size of the exchange at the face: what it emits and absorbs.
      const double size = std::fabs(Q[f]) + 2.0 * e->vf.area[f] * std::fabs(J[f]);
      for (std::int64_t k = e->begin[f]; k < e->begin[f + 1]; ++k) {
        const double w = e->weight[static_cast<std::size_t>(k)];
        const std::int32_t node = e->node[static_cast<std::size_t>(k)];
        const std::int32_t r = dofs_.row(node);
        if (r >= 0) {
          out.free[static_cast<std::size_t>(r)] -= c * w * Q[f];
          out.scale[static_cast<std::size_t>(r)] += std::fabs(c) * w * size;
          out.floor[static_cast<std::size_t>(r)] += std::fabs(c) * w * size;
        } else if (dofs_.fixedIndex(node) >= 0) {
          out.fixed[static_cast<std::size_t>(dofs_.fixedIndex(node))] -= c * w * Q[f];
        }
      }
    }
  }
}

void CavityTerm::addJacobianTimes(const std::vector<double>& x, std::vector<double>& y) const {
  for (const auto& e : enclosures_) {
    const std::size_t n = static_cast<std::size_t>(e->vf.faces);
    std::vector<double> dT(n, 0.0), dEps(n), dQ(n);
    for (std::size_t f = 0; f < n; ++f) {
      double s = 0.0;
      for (std::int64_t k = e->begin[f]; k < e->begin[f + 1]; ++k) {
        const std::int32_t r = dofs_.row(e->node[static_cast<std::size_t>(k)]);
        if (r >= 0) s += e->weight[static_cast<std::size_t>(k)] * x[static_cast<std::size_t>(r)];
      }
      dT[f] = s;
      dEps[f] = e->dEpsdT[f] * s;
    }
    e->exchange->applyJacobian(dT.data(), dEps.data(), dQ.data());
    for (std::size_t f = 0; f < n; ++f)
      for (std::int64_t k = e->begin[f]; k < e->begin[f + 1]; ++k) {
        const std::int32_t r = dofs_.row(e->node[static_cast<std::size_t>(k)]);
        if (r >= 0) y[static_cast<std::size_t>(r)] -= weight_ * e->weight[static_cast<std::size_t>(k)] * dQ[f];
      }
  }
}

void CavityTerm::addLocalTerm(CsrMatrix& P) const {
  for (const auto& e : enclosures_) {
    std::vector<double> local(static_cast<std::size_t>(e->vf.faces));
    e->exchange->localTerm(local.data());
    for (std::size_t f = 0; f < local.size(); ++f)
      for (std::int64_t k = e->begin[f]; k < e->begin[f + 1]; ++k) {
        const std::int32_t r = dofs_.row(e->node[static_cast<std::size_t>(k)]);
        if (r < 0) continue;
        const auto first = P.col.begin() + P.rowPtr[static_cast<std::size_t>(r)];
        const auto last = P.col.begin() + P.rowPtr[static_cast<std::size_t>(r) + 1];
        const auto at = std::lower_bound(first, last, r);
        if (at != last && *at == r)
          P.val[static_cast<std::size_t>(at - P.col.begin())] += weight_ * e->weight[static_cast<std::size_t>(k)] * local[f];
      }
  }
}

std::vector<double> CavityTerm::groupHeat(double t, const std::vector<double>& T) const {
  std::vector<double> heat(model_.cavity.size(), 0.0);
  std::vector<double> Q;
  for (const auto& e : enclosures_) {
    evaluate(*e, t, T, Q);
    for (std::size_t f = 0; f < Q.size(); ++f) heat[static_cast<std::size_t>(e->groupOfFace[f])] += Q[f];
  }
  return heat;
}

std::vector<std::string> CavityTerm::report() const {
  std::vector<std::string> lines;
  for (const auto& e : enclosures_) {
    const ViewFactors& vf = e->vf;
    std::string text = "cavity " + std::to_string(e->id) + (e->ambient ? " (open)" : " (closed)") + ": " +
                       std::to_string(vf.faces) + " faces, view factors in " + number(vf.seconds) + " s";
    if (vf.raysPerFace > 0) text += " (" + std::to_string(vf.raysPerFace) + " rays per face)";
    text += ", largest row deficit " + number(vf.rawMaxDeficit) + ", " + std::to_string(vf.exchange.nnz()) +
            " stored factors";
    lines.push_back(text);
  }
  return lines;
}

bool CavityTerm::anyOpen() const {
  for (const auto& e : enclosures_)
    if (e->ambient) return true;
  return false;
}

// Right-preconditioned BiCGStab (van der Vorst) with the operator
// A x = J x + cavity x.
SolveResult solveWithCavity(const CsrMatrix& J, const CavityTerm& cavity, const Preconditioner& M,
                            const std::vector<double>& b, std::vector<double>& x, const SolveOptions& options) {
  const std::int64_t n = J.n;
  const std::size_t un = static_cast<std::size_t>(n);
  auto apply = [&](const std::vector<double>& v, std::vector<double>& out) {
    spmv(J, v, out);
    cavity.addJacobianTimes(v, out);
  };
  SolveResult result;
  const double bNorm = norm2(b);
  if (bNorm == 0.0) {
    x.assign(un, 0.0);
    return result;
  }
  std::vector<double> r(un), r0, p(un, 0.0), v(un, 0.0), ph(un), s(un), sh(un), t(un);
  apply(x, r);
  for (std::size_t i = 0; i < un; ++i) r[i] = b[i] - r[i];  // r = b - A x
  r0 = r;
  double rho = 1.0, alpha = 1.0, omega = 1.0;
  auto finish = [&](SolveStatus status, const std::string& why) {
    apply(x, t);
    for (std::size_t i = 0; i < un; ++i) t[i] = b[i] - t[i];
    result.relativeResidual = norm2(t) / bNorm;
    result.status = status;
    result.converged = status == SolveStatus::Converged;
    result.reason = why;
    return result;
  };
  for (int it = 1; it <= options.maxIter; ++it) {
    result.iterations = it;
    const double rhoNew = dot(r0, r);  // rho = (r0, r)
    if (rhoNew == 0.0 || !std::isfinite(rhoNew)) return finish(SolveStatus::Breakdown, "(r0, r) = 0");
    const double beta = (rhoNew / rho) * (alpha / omega);
    for (std::size_t i = 0; i < un; ++i) p[i] = r[i] + beta * (p[i] - omega * v[i]);  // p = r + beta (p - omega v)
    M.apply(p.data(), ph.data());                                                     // ph = M^-1 p
    apply(ph, v);                                                                     // v = A ph
    const double r0v = dot(r0, v);
    if (r0v == 0.0 || !std::isfinite(r0v)) return finish(SolveStatus::Breakdown, "(r0, v) = 0");
    alpha = rhoNew / r0v;
    for (std::size_t i = 0; i < un; ++i) s[i] = r[i] - alpha * v[i];  // s = r - alpha v
    if (norm2(s) <= options.rtol * bNorm) {
      axpy(alpha, ph, x);  // x = x + alpha ph
      return finish(SolveStatus::Converged, "");
    }
    M.apply(s.data(), sh.data());  // sh = M^-1 s
    apply(sh, t);                  // t = A sh
    const double tt = dot(t, t);
    if (tt == 0.0 || !std::isfinite(tt)) return finish(SolveStatus::Breakdown, "(t, t) = 0");
    omega = dot(t, s) / tt;
    for (std::size_t i = 0; i < un; ++i) x[i] += alpha * ph[i] + omega * sh[i];  // x = x + alpha ph + omega sh
    for (std::size_t i = 0; i < un; ++i) r[i] = s[i] - omega * t[i];             // r = s - omega t
    rho = rhoNew;
    if (norm2(r) <= options.rtol * bNorm) return finish(SolveStatus::Converged, "");
    if (omega == 0.0) return finish(SolveStatus::Breakdown, "omega = 0");
  }
  return finish(SolveStatus::IterationLimit, "iteration limit");
}

}  // namespace thermal
