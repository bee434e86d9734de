#include "assembly/FixedGroupHeat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>

#include "assembly/HeatProblem.h"
#include "fem/ElementGeometry.h"
#include "fem/FieldAtPoint.h"
#include "mesh/Mesh.h"

namespace thermal {

namespace {

constexpr double kPi = 3.14159265358979323846;

bool holdsAll(const ElementList& cells, std::size_t e, const std::int32_t* v, int n) {
  const std::int32_t* c = cells.nodesOf(e);
  const int m = cells.nodeCount(e);
  for (int a = 0; a < n; ++a)
    if (std::find(c, c + m, v[a]) == c + m) return false;
  return true;
}

std::array<double, 3> centreOf(const Mesh& mesh, const std::int32_t* v, int n) {
  std::array<double, 3> c{0.0, 0.0, 0.0};
  for (int a = 0; a < n; ++a)
    for (int d = 0; d < 3; ++d) c[static_cast<std::size_t>(d)] += mesh.point(static_cast<std::size_t>(v[a]))[d] / n;
  return c;
}

// The unit normal of a piece pointing away from the centre of the cell
// behind it.
std::array<double, 3> outwardNormal(const Mesh& mesh, std::size_t piece, std::size_t cell) {
  const std::int32_t* v = mesh.pieces.nodesOf(piece);
  const int n = mesh.pieces.nodeCount(piece);
  const std::array<double, 3> pc = centreOf(mesh, v, n);
  const std::array<double, 3> cc = centreOf(mesh, mesh.cells.nodesOf(cell), mesh.cells.nodeCount(cell));
  std::array<double, 3> out{pc[0] - cc[0], pc[1] - cc[1], pc[2] - cc[2]};
  std::array<double, 3> nrm = out;
  const double* x0 = mesh.point(static_cast<std::size_t>(v[0]));
  if (mesh.dim == 2 && n >= 2) {
    const double* x1 = mesh.point(static_cast<std::size_t>(v[1]));
    nrm = {x1[1] - x0[1], -(x1[0] - x0[0]), 0.0};
  } else if (mesh.dim == 3 && n >= 3) {
    const double* x1 = mesh.point(static_cast<std::size_t>(v[1]));
    const double* x2 = mesh.point(static_cast<std::size_t>(v[2]));
    const double a[3] = {x1[0] - x0[0], x1[1] - x0[1], x1[2] - x0[2]};
    const double b[3] = {x2[0] - x0[0], x2[1] - x0[1], x2[2] - x0[2]};
    nrm = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  }
  const double side = nrm[0] * out[0] + nrm[1] * out[1] + nrm[2] * out[2];
  const double length = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
  const double s = (side < 0.0 ? -1.0 : 1.0) / (length > 0.0 ? length : 1.0);
  return {s * nrm[0], s * nrm[1], s * nrm[2]};
}

}  // namespace

FixedGroupHeat::FixedGroupHeat(const HeatProblem& problem) : problem_(problem) {
  const Mesh& mesh = problem.mesh();
  const Model& model = problem.model();
  const std::vector<std::int32_t>& fixedNodes = problem.fixedNodes();
  isShared_.assign(fixedNodes.size(), 0);
  // the Dirichlet groups each fixed node lies on
  std::map<int, std::int32_t> conditionOf;
  for (std::size_t b = 0; b < model.dirichlet.size(); ++b) conditionOf[model.dirichlet[b].group] = static_cast<std::int32_t>(b);
  std::map<std::int32_t, std::set<std::int32_t>> groupsOfNode;
  for (std::size_t p = 0; p < mesh.pieces.size(); ++p) {
    const auto it = conditionOf.find(mesh.pieces.group[p]);
    if (it == conditionOf.end()) continue;
    const std::int32_t* v = mesh.pieces.nodesOf(p);
    for (int a = 0; a < mesh.pieces.nodeCount(p); ++a) groupsOfNode[v[a]].insert(it->second);
  }
  std::map<std::int32_t, std::size_t> sharedIndex;  // node -> index into shared_
  for (std::size_t k = 0; k < fixedNodes.size(); ++k) {
    const auto it = groupsOfNode.find(fixedNodes[k]);
    if (it == groupsOfNode.end() || it->second.size() < 2) continue;
    isShared_[k] = 1;
    sharedIndex[fixedNodes[k]] = shared_.size();
    shared_.push_back(SharedNode{k, fixedNodes[k], {}});
  }
  if (shared_.empty()) return;
  // the cells around the shared nodes, to find the cell behind each face
  std::map<std::int32_t, std::vector<std::int32_t>> cellsOf;
  for (std::size_t e = 0; e < mesh.cells.size(); ++e) {
    const std::int32_t* v = mesh.cells.nodesOf(e);
    for (int a = 0; a < mesh.cells.nodeCount(e); ++a)
      if (sharedIndex.count(v[a])) cellsOf[v[a]].push_back(static_cast<std::int32_t>(e));
  }
  for (std::size_t p = 0; p < mesh.pieces.size(); ++p) {
    const auto it = conditionOf.find(mesh.pieces.group[p]);
    if (it == conditionOf.end() || findElementKind(mesh.pieces.code[p])->nDim != mesh.dim - 1) continue;
    const std::int32_t* v = mesh.pieces.nodesOf(p);
    const int n = mesh.pieces.nodeCount(p);
    for (int a = 0; a < n; ++a) {
      const auto s = sharedIndex.find(v[a]);
      if (s == sharedIndex.end()) continue;
      Face face{it->second, static_cast<std::int32_t>(p), -1};
      for (const std::int32_t e : cellsOf[v[a]])
        if (holdsAll(mesh.cells, static_cast<std::size_t>(e), v, n)) {
          face.cell = e;
          break;
        }
      shared_[s->second].faces.push_back(face);
    }
  }
}

std::vector<double> FixedGroupHeat::split(const std::vector<double>& reactions, const std::vector<double>& T,
                                          double t) const {
  const Model& model = problem_.model();
  const Mesh& mesh = problem_.mesh();
  std::vector<double> heat(model.dirichlet.size(), 0.0);
  for (std::size_t k = 0; k < reactions.size(); ++k)
    if (!isShared_[k] && problem_.countsFixed(k))
      heat[static_cast<std::size_t>(problem_.fixedCondition()[k])] += reactions[k];
  std::map<int, ReferenceElement> rules;
  std::vector<double> a(model.dirichlet.size()), d(model.dirichlet.size());
  for (const SharedNode& s : shared_) {
    if (!problem_.countsFixed(s.fixed)) continue;
    std::fill(a.begin(), a.end(), 0.0);
    std::fill(d.begin(), d.end(), 0.0);
    for (const Face& f : s.faces) {
      const std::size_t piece = static_cast<std::size_t>(f.piece);
      const int code = mesh.pieces.code[piece];
      auto rule = rules.find(code);
      if (rule == rules.end()) rule = rules.emplace(code, ReferenceElement(code, massDegree(*findElementKind(code)))).first;
      const std::int32_t* v = mesh.pieces.nodesOf(piece);
      const int local = static_cast<int>(std::find(v, v + mesh.pieces.nodeCount(piece), s.node) - v);
      ElementNodes nodes;
      gatherNodes(mesh, mesh.pieces, piece, nodes);
      double area = 0.0;  // int N_k over the face
      PointGeometry g;
      for (int q = 0; q < rule->second.pointCount(); ++q) {
        mapPoint(nodes, rule->second.dim(), rule->second.at(q), g);
        const double ring = model.axisymmetric ? 2.0 * kPi * g.x[0] : 1.0;
        area += rule->second.weight(q) * g.measure * ring * rule->second.at(q).N[local];
      }
      a[static_cast<std::size_t>(f.condition)] += area;
      if (f.cell < 0) continue;
      const std::size_t cell = static_cast<std::size_t>(f.cell);
      const FieldPoint c = fieldAt(mesh, cell, centreShape(*findElementKind(mesh.cells.code[cell])), T);
      double K[6];
      problem_.materialOf(cell).tensorAt(c.x[0], c.x[1], c.x[2], t, c.value, K);
      const double q[3] = {K[0] * c.grad[0] + K[3] * c.grad[1] + K[5] * c.grad[2],
                           K[3] * c.grad[0] + K[1] * c.grad[1] + K[4] * c.grad[2],
                           K[5] * c.grad[0] + K[4] * c.grad[1] + K[2] * c.grad[2]};
      const std::array<double, 3> n = outwardNormal(mesh, piece, cell);
      d[static_cast<std::size_t>(f.condition)] += (q[0] * n[0] + q[1] * n[1] + q[2] * n[2]) * area;
    }
    double sumA = 0.0, sumD = 0.0;
    for (std::size_t b = 0; b < a.size(); ++b) {
      sumA += a[b];
      sumD += d[b];
    }
    if (!(sumA > 0.0)) {  // no face measure: the holder takes it all
      heat[static_cast<std::size_t>(problem_.fixedCondition()[s.fixed])] += reactions[s.fixed];
      continue;
    }
    const double rest = reactions[s.fixed] - sumD;
    for (std::size_t b = 0; b < a.size(); ++b)
      if (a[b] > 0.0) heat[b] += d[b] + rest * (a[b] / sumA);
  }
  return heat;
}

}  // namespace thermal
