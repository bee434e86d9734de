#pragma once
// The heat through each fixed-temperature group from the reactions of the
// prescribed rows. A node on one group books its reaction to that group. A
// node on several (an edge or corner where held faces meet) splits its
// reaction R_k by the faces: each group G gets
//   d_G + (R_k - sum d) a_G / sum a,
// a_G = int_G N_k and d_G = int_G (K grad T . n) N_k over G's faces around
// the node, with K grad T from the cell behind each face. The shares add up
// to R_k, so the balance closes, and a field the mesh represents exactly
// (a linear one) gets every group's heat exact.

#include <cstdint>
#include <vector>

namespace thermal {

class HeatProblem;

class FixedGroupHeat {
public:
  explicit FixedGroupHeat(const HeatProblem& problem);

  // Heat per Dirichlet condition from the reactions (by index into
  // fixedNodes) of the field T at time t; only the rows the problem counts.
  std::vector<double> split(const std::vector<double>& reactions, const std::vector<double>& T, double t) const;

private:
  struct Face {
    std::int32_t condition = 0;
    std::int32_t piece = 0;
    std::int32_t cell = -1;  // the cell behind it, or -1
  };
  struct SharedNode {
    std::size_t fixed = 0;     // index into fixedNodes
    std::int32_t node = 0;
    std::vector<Face> faces;   // the Dirichlet faces holding the node
  };

  const HeatProblem& problem_;
  std::vector<SharedNode> shared_;
  std::vector<char> isShared_;  // per fixed node
};

}  // namespace thermal
