#include "nonlinear/CavityTerm.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <map>

#include "core/Error.h"
#include "fem/ElementGeometry.h"
#include "fem/ReferenceElement.h"
#include "mesh/Mesh.h"
#include "radiation/CavityGeometry.h"
#include "radiation/RadiosityExchange.h"
#include "radiation/ShareBytes.h"
#include "radiation/ViewFactors.h"

namespace thermal {

namespace {

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

// A face's place in the cavity's order: its group's position in
// Model::cavity, then its element tag.
using FaceKey = std::array<std::int64_t, 2>;

// The node weights w_a = int_f N_a / A_f of piece p by the mass rule of
// its kind, and its centre.
void faceWeights(const Mesh& mesh, std::size_t p, std::map<int, ReferenceElement>& rules, std::vector<double>& w,
                 double centre[3]) {
  const int code = mesh.pieces.code[p];
  auto it = rules.find(code);
  if (it == rules.end()) it = rules.emplace(code, ReferenceElement(code, massDegree(*findElementKind(code)))).first;
  const ReferenceElement& ref = it->second;
  ElementNodes nodes;
  gatherNodes(mesh, mesh.pieces, p, nodes);
  w.assign(static_cast<std::size_t>(nodes.count), 0.0);
  double area = 0.0, c[3] = {0.0, 0.0, 0.0};
  PointGeometry g;
  for (int q = 0; q < ref.pointCount(); ++q) {
    mapPoint(nodes, ref.dim(), ref.at(q), g);
    const double wq = ref.weight(q) * g.measure;
    area += wq;
    for (int a = 0; a < nodes.count; ++a) w[static_cast<std::size_t>(a)] += wq * ref.at(q).N[a];
    for (int d = 0; d < 3; ++d) c[d] += wq * g.x[d];
  }
  for (double& v : w) v /= area;
  for (int d = 0; d < 3; ++d) centre[d] = c[d] / area;
}

// What one process sends of an enclosure: the first error it met (and the
// key of the face it names; {-1, -1} for the mesh as a whole), or its share
// with its faces' keys and centres.
struct SentShare {
  std::string error;
  FaceKey errorKey{-1, -1};
  CavityShare share;
  std::vector<FaceKey> keys;
  std::vector<double> centre;
};

std::vector<char> packShare(const SentShare& s) {
  std::vector<char> out;
  appendList(std::vector<char>(s.error.begin(), s.error.end()), out);
  if (!s.error.empty()) {
    appendList(std::vector<FaceKey>{s.errorKey}, out);
    return out;
  }
  appendShare(s.share, out);
  appendList(s.keys, out);
  appendList(s.centre, out);
  return out;
}

SentShare unpackShare(const std::vector<char>& bytes) {
  const char* at = bytes.data();
  const char* end = at + bytes.size();
  SentShare s;
  const std::vector<char> error = readList<char>(at, end);
  s.error.assign(error.begin(), error.end());
  if (!s.error.empty()) {
    const std::vector<FaceKey> key = readList<FaceKey>(at, end);
    if (key.size() != 1) throw InputError("a cavity's share arrived inconsistent");
    s.errorKey = key[0];
    return s;
  }
  s.share = readShare(at, end);
  s.keys = readList<FaceKey>(at, end);
  s.centre = readList<double>(at, end);
  if (s.keys.size() != s.share.area.size() || s.centre.size() != 3 * s.keys.size())
    throw InputError("a cavity's share arrived inconsistent");
  return s;
}

}  // namespace

struct CavityTerm::Enclosure {
  int id = 1;
  const Expression* ambient = nullptr;  // null: closed
  // Every face of the cavity (on every process): its group (index into
  // Model::cavity) and centre.
  std::vector<int> groupOfFace;
  std::vector<double> centre;
  CavityGeometry geometry;
  ViewFactors vf;
  std::unique_ptr<RadiosityExchange> exchange;
  // The faces of the local mesh: the cavity face of each, and their node
  // weights w_fa in compressed rows.
  std::vector<std::int32_t> face;
  std::vector<std::int64_t> begin;
  std::vector<std::int32_t> node;
  std::vector<double> weight;
  std::vector<std::int32_t> decided;   // the local faces this process decides
  std::vector<std::int32_t> gathered;  // the cavity face of each value the back end gathers
  bool reports = true;                 // this process reports the enclosure's heat
  // State of the last evaluation: d eps/dT per face.
  std::vector<double> dEpsdT;
};

CavityTerm::CavityTerm(const Mesh& mesh, const Model& model, const DofMap& dofs, const std::vector<double>& initial,
                       const SystemBackend& backend, const ProcessShare* share)
    : mesh_(mesh), model_(model), dofs_(dofs), backend_(backend), share_(share) {
  const int line = model.lineOf("cavityGrps");
  const std::vector<int> ids = model.enclosureIds();
  // A 2-D mesh's plane: the first process's first node's.
  const std::vector<double> planes =
      backend.gather(mesh.nodeCount() > 0 ? std::vector<double>{mesh.point(0)[2]} : std::vector<double>{});
  const double planeZ = planes.empty() ? 0.0 : planes[0];
  // A facet is decided by the process that owns its corner of lowest tag
  // (it holds every cell there); one process decides every facet.
  const FacetDecider decides = [&](const std::int32_t* corners, int n) {
    if (!share) return true;
    std::int32_t lowest = corners[0];
    for (int a = 1; a < n; ++a)
      if (mesh.nodeTag[static_cast<std::size_t>(corners[a])] < mesh.nodeTag[static_cast<std::size_t>(lowest)])
        lowest = corners[a];
    return static_cast<std::size_t>(lowest) < share->ownNodes;
  };
  std::map<int, ReferenceElement> rules;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    auto e = std::make_unique<Enclosure>();
    e->id = ids[k];
    if (!model.cavityAmbient.empty()) {
      const std::size_t entry = model.cavityAmbient.size() == 1 ? 0 : k;
      if (!model.cavityClosed[entry]) e->ambient = &model.cavityAmbient[entry];
    }
    // The local faces in the cavity's order.
    std::vector<std::pair<FaceKey, std::size_t>> local;
    for (std::size_t g = 0; g < model.cavity.size(); ++g) {
      if (model.cavity[g].enclosure != e->id) continue;
      for (std::size_t p = 0; p < mesh.pieces.size(); ++p)
        if (mesh.pieces.group[p] == model.cavity[g].group)
          local.push_back({{static_cast<std::int64_t>(g), mesh.pieces.tag[p]}, p});
    }
    std::stable_sort(local.begin(), local.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::size_t> pieces;
    for (const auto& l : local) pieces.push_back(l.second);

    // This process's share: its faces, their keys and centres.
    SentShare mine;
    std::vector<std::size_t> taken;
    bool shared = false;
    try {
      mine.share = shareOfCavity(mesh, pieces, decides, planeZ, taken);
      shared = true;
      std::vector<double> w;
      double c[3];
      for (const std::size_t i : taken) {
        mine.keys.push_back(local[i].first);
        faceWeights(mesh, pieces[i], rules, w, c);
        mine.centre.insert(mine.centre.end(), c, c + 3);
      }
    } catch (const InputError& error) {
      // the face it stopped at, to give the error one process meets first
      mine.error = error.what();
      const std::size_t at = shared ? mine.keys.size() : taken.size() - 1;
      if (!taken.empty() && at < taken.size()) mine.errorKey = local[taken[at]].first;
    }
    ViewFactorOptions opt;
    opt.open = e->ambient != nullptr;
    const std::int64_t faces = static_cast<std::int64_t>(backend.sum(static_cast<double>(taken.size())));
    std::vector<SentShare> all;
    for (const std::vector<char>& bytes : backend.gatherBytes(packShare(mine))) all.push_back(unpackShare(bytes));
    std::vector<CavityShare> shares;
    try {
      const SentShare* failed = nullptr;
      for (const SentShare& s : all)
        if (!s.error.empty() && (!failed || s.errorKey < failed->errorKey)) failed = &s;
      if (failed) throw InputError(failed->error);
      checkViewFactorMemory(faces, mesh.dim, opt);
      // Every face in the cavity's order.
      std::vector<std::pair<FaceKey, FaceSource>> order;
      for (std::size_t r = 0; r < all.size(); ++r)
        for (std::size_t f = 0; f < all[r].keys.size(); ++f)
          order.push_back({all[r].keys[f], FaceSource{r, static_cast<std::int32_t>(f)}});
      std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      std::vector<FaceKey> keys;
      std::vector<FaceSource> sources;
      for (const auto& o : order) {
        keys.push_back(o.first);
        sources.push_back(o.second);
        e->groupOfFace.push_back(static_cast<int>(o.first[0]));
        const double* c = all[o.second.share].centre.data() + 3 * static_cast<std::size_t>(o.second.face);
        e->centre.insert(e->centre.end(), c, c + 3);
      }
      const auto indexOf = [&](const FaceKey& key) {
        return static_cast<std::int32_t>(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin());
      };
      for (const SentShare& s : all)
        for (const FaceKey& key : s.keys) e->gathered.push_back(indexOf(key));
      for (SentShare& s : all) shares.push_back(std::move(s.share));
      e->geometry = joinCavity(shares, sources);
      shares.clear();
      // Each process computes the rows of the faces it decides.
      RowSplit split;
      for (const std::size_t i : taken) split.mine.push_back(indexOf(local[i].first));
      split.gathered = e->gathered;
      split.gather = [&](const std::vector<char>& bytes) { return backend.gatherBytes(bytes); };
      e->vf = computeViewFactors(e->geometry, opt, share ? &split : nullptr);
      // The local faces and their weights.
      e->begin.push_back(0);
      std::vector<double> w;
      double c[3];
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        e->face.push_back(indexOf(local[i].first));
        faceWeights(mesh, pieces[i], rules, w, c);
        const std::int32_t* nodes = mesh.pieces.nodesOf(pieces[i]);
        for (std::size_t a = 0; a < w.size(); ++a) {
          e->node.push_back(nodes[a]);
          e->weight.push_back(w[a]);
        }
        e->begin.push_back(static_cast<std::int64_t>(e->node.size()));
      }
      for (const std::size_t i : taken) e->decided.push_back(static_cast<std::int32_t>(i));
      e->reports = !share || std::any_of(e->decided.begin(), e->decided.end(),
                                         [&](std::int32_t i) { return e->face[static_cast<std::size_t>(i)] == 0; });
    } catch (const InputError& error) {
      throw InputError(model.file, line, std::string("cavityGrps: ") + error.what());
    }
    e->exchange = std::make_unique<RadiosityExchange>(e->vf, model.stefanBoltzmann);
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

template <class Of>
std::vector<double> CavityTerm::everyFace(const Enclosure& e, Of of) const {
  std::vector<double> mine;
  mine.reserve(e.decided.size());
  for (const std::int32_t i : e.decided) mine.push_back(of(static_cast<std::size_t>(i)));
  const std::vector<double> gathered = backend_.gather(mine);
  std::vector<double> all(static_cast<std::size_t>(e.vf.faces), 0.0);
  for (std::size_t k = 0; k < gathered.size(); ++k) all[static_cast<std::size_t>(e.gathered[k])] = gathered[k];
  return all;
}

void CavityTerm::evaluate(Enclosure& e, double t, const std::vector<double>& T, std::vector<double>& Q) const {
  const std::int32_t n = e.vf.faces;
  const double zero = model_.absoluteZero;
  const std::vector<double> faceT = everyFace(e, [&](std::size_t i) {
    double Tf = 0.0;
    for (std::int64_t k = e.begin[i]; k < e.begin[i + 1]; ++k)
      Tf += e.weight[static_cast<std::size_t>(k)] * T[static_cast<std::size_t>(e.node[static_cast<std::size_t>(k)])];
    return Tf;
  });
  std::vector<double> Ta(static_cast<std::size_t>(n)), eps(Ta.size());
  e.dEpsdT.assign(Ta.size(), 0.0);
  for (std::int32_t f = 0; f < n; ++f) {
    const std::size_t i = static_cast<std::size_t>(f);
    const double Tf = faceT[i];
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
    for (std::size_t i = 0; i < e->face.size(); ++i) {
      const std::size_t f = static_cast<std::size_t>(e->face[i]);
      // The size of the exchange at the face: what it emits and absorbs.
      const double size = std::fabs(Q[f]) + 2.0 * e->vf.area[f] * std::fabs(J[f]);
      for (std::int64_t k = e->begin[i]; k < e->begin[i + 1]; ++k) {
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
    const std::vector<double> dT = everyFace(*e, [&](std::size_t i) {
      double s = 0.0;
      for (std::int64_t k = e->begin[i]; k < e->begin[i + 1]; ++k) {
        const std::int32_t r = dofs_.row(e->node[static_cast<std::size_t>(k)]);
        if (r >= 0) s += e->weight[static_cast<std::size_t>(k)] * x[static_cast<std::size_t>(r)];
      }
      return s;
    });
    std::vector<double> dEps(n), dQ(n);
    for (std::size_t f = 0; f < n; ++f) dEps[f] = e->dEpsdT[f] * dT[f];
    e->exchange->applyJacobian(dT.data(), dEps.data(), dQ.data());
    for (std::size_t i = 0; i < e->face.size(); ++i) {
      const std::size_t f = static_cast<std::size_t>(e->face[i]);
      for (std::int64_t k = e->begin[i]; k < e->begin[i + 1]; ++k) {
        const std::int32_t r = dofs_.row(e->node[static_cast<std::size_t>(k)]);
        if (r >= 0) y[static_cast<std::size_t>(r)] -= weight_ * e->weight[static_cast<std::size_t>(k)] * dQ[f];
      }
    }
  }
}

void CavityTerm::addLocalTerm(CsrMatrix& P) const {
  for (const auto& e : enclosures_) {
    std::vector<double> local(static_cast<std::size_t>(e->vf.faces));
    e->exchange->localTerm(local.data());
    for (std::size_t i = 0; i < e->face.size(); ++i) {
      const std::size_t f = static_cast<std::size_t>(e->face[i]);
      for (std::int64_t k = e->begin[i]; k < e->begin[i + 1]; ++k) {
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
}

std::vector<double> CavityTerm::groupHeat(double t, const std::vector<double>& T) const {
  std::vector<double> heat(model_.cavity.size(), 0.0);
  std::vector<double> Q;
  for (const auto& e : enclosures_) {
    evaluate(*e, t, T, Q);
    if (!e->reports) continue;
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

}  // namespace thermal
