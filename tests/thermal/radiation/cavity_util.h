#pragma once
// Helpers of the radiation tests: cavities from named groups of a test
// mesh, and sums of exchange areas over groups.

#include <cstdint>
#include <string>
#include <vector>

#include "mesh/Mesh.h"
#include "mesh/MshReader.h"
#include "radiation/CavityGeometry.h"
#include "radiation/ViewFactors.h"

namespace thermal {

inline Mesh readTestMesh(const std::string& name) { return readMesh(std::string(RADIATION_MESH_DIR) + "/" + name); }

inline int groupTag(const Mesh& mesh, const std::string& name) {
  for (const auto& g : mesh.groupNames)
    if (g.first.first == mesh.dim - 1 && g.second == name) return g.first.second;
  return -1;
}

// The pieces of the named groups, group by group; groupOfFace gets the
// position of each face's group in names.
inline std::vector<std::size_t> piecesOf(const Mesh& mesh, const std::vector<std::string>& names,
                                         std::vector<int>& groupOfFace) {
  std::vector<std::size_t> pieces;
  groupOfFace.clear();
  for (std::size_t n = 0; n < names.size(); ++n) {
    const int tag = groupTag(mesh, names[n]);
    for (std::size_t p = 0; p < mesh.pieces.size(); ++p)
      if (mesh.pieces.group[p] == tag) pieces.push_back(p), groupOfFace.push_back(static_cast<int>(n));
  }
  return pieces;
}

// Sums of the faces' areas and exchange areas over their groups.
struct GroupExchange {
  std::vector<double> area;               // A_G
  std::vector<std::vector<double>> S;     // S_GH = sum over i in G, j in H of S_ij
  double factor(int g, int h) const { return S[static_cast<std::size_t>(g)][static_cast<std::size_t>(h)] / area[static_cast<std::size_t>(g)]; }
};

inline GroupExchange groupExchange(const ViewFactors& vf, const std::vector<int>& groupOfFace, int groups) {
  GroupExchange ge;
  ge.area.assign(static_cast<std::size_t>(groups), 0.0);
  ge.S.assign(static_cast<std::size_t>(groups), std::vector<double>(static_cast<std::size_t>(groups), 0.0));
  for (std::int32_t i = 0; i < vf.faces; ++i) {
    const int g = groupOfFace[static_cast<std::size_t>(i)];
    ge.area[static_cast<std::size_t>(g)] += vf.area[static_cast<std::size_t>(i)];
    for (std::int64_t k = vf.exchange.rowPtr[static_cast<std::size_t>(i)]; k < vf.exchange.rowPtr[static_cast<std::size_t>(i) + 1]; ++k)
      ge.S[static_cast<std::size_t>(g)][static_cast<std::size_t>(groupOfFace[static_cast<std::size_t>(vf.exchange.col[static_cast<std::size_t>(k)])])] +=
          vf.exchange.val[static_cast<std::size_t>(k)];
  }
  return ge;
}

}  // namespace thermal
