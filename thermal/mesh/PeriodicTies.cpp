#include "mesh/PeriodicTies.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "ElementKind.h"
#include "core/Error.h"
#include "mesh/Mesh.h"

namespace thermal {

namespace {

// Sets of nodes joined by the lower root, so that each root is the lowest
// node of its set whatever the order of the pairs.
class TiedSets {
public:
  explicit TiedSets(std::size_t n) : parent_(n) {
    for (std::size_t i = 0; i < n; ++i) parent_[i] = static_cast<std::int32_t>(i);
  }

  std::int32_t root(std::int32_t i) {
    while (parent_[static_cast<std::size_t>(i)] != i) {
      std::int32_t& p = parent_[static_cast<std::size_t>(i)];
      p = parent_[static_cast<std::size_t>(p)];  // halve the path
      i = p;
    }
    return i;
  }

  void join(std::int32_t a, std::int32_t b) {
    a = root(a);
    b = root(b);
    if (a < b) parent_[static_cast<std::size_t>(b)] = a;
    else if (b < a) parent_[static_cast<std::size_t>(a)] = b;
  }

private:
  std::vector<std::int32_t> parent_;
};

// The masters of the pairs (slave[k], master[k]), chains resolved.
std::vector<std::int32_t> pairMasters(const std::vector<std::int32_t>& slave, const std::vector<std::int32_t>& master,
                                      std::size_t nodeCount) {
  TiedSets sets(nodeCount);
  std::vector<char> isSlave(nodeCount, 0);
  for (std::size_t k = 0; k < slave.size(); ++k) {
    if (slave[k] == master[k]) continue;
    sets.join(slave[k], master[k]);
    isSlave[static_cast<std::size_t>(slave[k])] = 1;
  }
  // 1. each class's master: its lowest node that is no slave
  constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::min();
  std::vector<std::int32_t> masterOfRoot(nodeCount, kNone);
  for (std::size_t v = 0; v < nodeCount; ++v) {
    std::int32_t& m = masterOfRoot[static_cast<std::size_t>(sets.root(static_cast<std::int32_t>(v)))];
    if (!isSlave[v] && m == kNone) m = static_cast<std::int32_t>(v);
  }
  // 2. every node to its class's master (the root where all are slaves)
  std::vector<std::int32_t> out(nodeCount);
  for (std::size_t v = 0; v < nodeCount; ++v) {
    const std::int32_t r = sets.root(static_cast<std::int32_t>(v));
    const std::int32_t m = masterOfRoot[static_cast<std::size_t>(r)];
    out[v] = m == kNone ? r : m;
  }
  return out;
}

// The vertices (local indices) of the edge, face or cell that each
// mid-side node of a second-order kind sits at the centre of: the edges
// (consecutive corners of the facets; a 2-D kind's facets are its edges),
// then the facets, then the cell, the first whose centre is the node's
// reference place.
std::vector<std::vector<int>> midNodeSupports(const ElementKind& kind) {
  const KindFacets& f = *kind.facets;
  std::vector<std::vector<int>> sets;
  for (int k = 0; k < f.count; ++k)
    for (int a = 0; a < f.size[k] && f.size[k] > 2; ++a) sets.push_back({f.corner[k][a], f.corner[k][(a + 1) % f.size[k]]});
  for (int k = 0; k < f.count; ++k) sets.emplace_back(f.corner[k], f.corner[k] + f.size[k]);
  std::vector<int> all(static_cast<std::size_t>(f.corners));
  for (int a = 0; a < f.corners; ++a) all[static_cast<std::size_t>(a)] = a;
  sets.push_back(all);
  std::vector<std::vector<int>> supports;
  for (int i = f.corners; i < kind.meshNpe; ++i) {
    const double* p = kind.meshNodePos[i];
    const auto centred = [&](const std::vector<int>& set) {
      for (int d = 0; d < 3; ++d) {
        double c = 0.0;
        for (const int a : set) c += kind.meshNodePos[a][d];
        if (std::fabs(c / static_cast<double>(set.size()) - p[d]) > 1e-9) return false;
      }
      return true;
    };
    const auto it = std::find_if(sets.begin(), sets.end(), centred);
    supports.push_back(it != sets.end() ? *it : std::vector<int>{});
  }
  return supports;
}

// Visits (node, support) for every mid-side node of the second-order
// cells: support holds the vertices (node indices, ascending) of the edge
// or face it lies on.
template <class Visit>
void forEachMidNode(const ElementList& cells, Visit visit) {
  std::map<int, std::vector<std::vector<int>>> supportsOf;  // by kind code
  std::vector<std::int32_t> support;
  for (std::size_t e = 0; e < cells.size(); ++e) {
    const ElementKind& kind = *findElementKind(cells.code[e]);
    if (kind.order != 2 || !kind.facets) continue;
    auto it = supportsOf.find(kind.code);
    if (it == supportsOf.end()) it = supportsOf.emplace(kind.code, midNodeSupports(kind)).first;
    const std::int32_t* v = cells.nodesOf(e);
    for (std::size_t i = 0; i < it->second.size(); ++i) {
      if (it->second[i].empty()) continue;
      support.clear();
      for (const int a : it->second[i]) support.push_back(v[a]);
      std::sort(support.begin(), support.end());
      visit(v[static_cast<std::size_t>(kind.facets->corners) + i], support);
    }
  }
}

// The direct masters of each slave by link: (link, master) pairs in CSR
// rows by node.
struct DirectMasters {
  std::vector<std::int64_t> start;
  std::vector<std::pair<std::int32_t, std::int32_t>> entries;

  explicit DirectMasters(const PeriodicNodes& pairs, std::size_t nodeCount) : start(nodeCount + 1, 0) {
    for (const std::int32_t s : pairs.slave) ++start[static_cast<std::size_t>(s) + 1];
    for (std::size_t v = 0; v < nodeCount; ++v) start[v + 1] += start[v];
    entries.resize(pairs.slave.size());
    std::vector<std::int64_t> fill(start.begin(), start.end() - 1);
    for (std::size_t k = 0; k < pairs.slave.size(); ++k)
      entries[static_cast<std::size_t>(fill[static_cast<std::size_t>(pairs.slave[k])]++)] = {pairs.link[k], pairs.master[k]};
  }
  bool any(std::int32_t v) const { return start[static_cast<std::size_t>(v)] < start[static_cast<std::size_t>(v) + 1]; }
  // The master of v through link, or -1.
  std::int32_t through(std::int32_t v, std::int32_t link) const {
    for (std::int64_t j = start[static_cast<std::size_t>(v)]; j < start[static_cast<std::size_t>(v) + 1]; ++j)
      if (entries[static_cast<std::size_t>(j)].first == link) return entries[static_cast<std::size_t>(j)].second;
    return -1;
  }
};

// gmsh pairs the vertices only: each mid-side node whose vertices are all
// slaves of one link is paired with the node on the edge or face between
// their masters through that link (appended to slave, master).
void pairMidNodes(const ElementList& cells, const PeriodicNodes& pairs, std::size_t nodeCount,
                  std::vector<std::int32_t>& slave, std::vector<std::int32_t>& master) {
  const DirectMasters direct(pairs, nodeCount);
  std::vector<char> paired(nodeCount, 0);
  for (std::size_t k = 0; k < pairs.slave.size(); ++k)
    paired[static_cast<std::size_t>(pairs.slave[k])] = paired[static_cast<std::size_t>(pairs.master[k])] = 1;
  const auto isPaired = [&](std::int32_t v) { return paired[static_cast<std::size_t>(v)] != 0; };
  std::map<std::vector<std::int32_t>, std::int32_t> nodeOn;  // support -> mid-side node
  std::vector<std::pair<std::int32_t, std::vector<std::int32_t>>> candidates;
  forEachMidNode(cells, [&](std::int32_t n, const std::vector<std::int32_t>& support) {
    if (!std::all_of(support.begin(), support.end(), isPaired)) return;
    if (!nodeOn.emplace(support, n).second) return;  // seen from another cell
    if (std::all_of(support.begin(), support.end(), [&](std::int32_t v) { return direct.any(v); }))
      candidates.emplace_back(n, support);
  });
  std::vector<std::int32_t> image;
  for (const auto& [n, support] : candidates)
    for (std::int64_t j = direct.start[static_cast<std::size_t>(support[0])];
         j < direct.start[static_cast<std::size_t>(support[0]) + 1]; ++j) {
      const std::int32_t link = direct.entries[static_cast<std::size_t>(j)].first;
      image.clear();
      for (const std::int32_t v : support) image.push_back(direct.through(v, link));
      if (std::find(image.begin(), image.end(), -1) != image.end()) continue;
      std::sort(image.begin(), image.end());
      const auto it = nodeOn.find(image);
      if (it == nodeOn.end() || it->second == n) continue;
      slave.push_back(n);
      master.push_back(it->second);
    }
}

}  // namespace

std::vector<std::int32_t> periodicMasters(const Mesh& mesh) {
  std::vector<std::int32_t> slave = mesh.periodic.slave, master = mesh.periodic.master;
  pairMidNodes(mesh.cells, mesh.periodic, mesh.nodeCount(), slave, master);
  return pairMasters(slave, master, mesh.nodeCount());
}

}  // namespace thermal

namespace thermal {

std::vector<std::int32_t> checkedPeriodicMasters(const Mesh& mesh, const std::string& modelFile, int line) {
  if (!mesh.periodic.present())
    throw InputError(modelFile, line,
                     "periodic = true, but " + mesh.file +
                         " has no $Periodic section: add Periodic Curve or Periodic Surface lines to the .geo and "
                         "remesh (MSH 2.2 holds the pairs of the curves and surfaces in a physical group)");
  if (!mesh.periodic.mismatch.empty()) throw InputError(mesh.periodic.mismatch);
  return periodicMasters(mesh);
}

}  // namespace thermal
