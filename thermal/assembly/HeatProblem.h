#pragma once
// The model bound to the mesh: the material and sources of each cell, the
// boundary pieces of each flux and convection condition, the prescribed
// nodes, and which parts of the problem change with time.

#include <cstdint>
#include <vector>

#include "model/Model.h"

namespace thermal {

struct Mesh;

// The pieces that carry one boundary condition.
struct ConditionPieces {
  const BoundaryCondition* condition = nullptr;
  std::vector<std::int32_t> pieces;  // indices into Mesh::pieces
};

// The models a binding admits: the linear solver's (no radiation, no
// coefficient of T) or every model (the nonlinear solver's).
enum class ModelTerms { Linear, Nonlinear };

class HeatProblem {
public:
  // Throws InputError for a cell group without a material, and, when terms
  // is Linear, for a model the linear solver does not handle (radiation,
  // coefficients that depend on T).
  HeatProblem(const Mesh& mesh, const Model& model, ModelTerms terms = ModelTerms::Linear);

  const Mesh& mesh() const { return mesh_; }
  const Model& model() const { return model_; }

  // The material and the sources of a cell's group.
  const Material& materialOf(std::size_t cell) const { return *slotOf(cell).material; }
  const std::vector<const Source*>& sourcesOf(std::size_t cell) const { return slotOf(cell).sources; }
  bool hasSources() const { return hasSources_; }

  const std::vector<ConditionPieces>& flux() const { return flux_; }
  const std::vector<ConditionPieces>& convection() const { return convection_; }
  const std::vector<ConditionPieces>& radiation() const { return radiation_; }

  // The prescribed nodes, ascending, and for each the index in
  // model.dirichlet of the condition that holds it: every node of every
  // piece of a Dirichlet group; the group listed last wins a shared node.
  const std::vector<std::int32_t>& fixedNodes() const { return fixedNodes_; }
  const std::vector<std::int32_t>& fixedCondition() const { return fixedCondition_; }

  // What changes between time steps.
  bool matrixDependsOnTime() const;  // k, rho, c or h use t
  bool loadsDependOnTime() const;    // Q, q, h or T_amb use t
  bool fixedValuesDependOnTime() const;

  // T_fixed[k] = g at fixed node k at time t.
  void fixedValues(double t, std::vector<double>& values) const;

private:
  struct GroupSlot {
    int group = 0;
    const Material* material = nullptr;
    std::vector<const Source*> sources;
  };
  const GroupSlot& slotOf(std::size_t cell) const;
  void bindCells();
  void bindPieces();
  void bindFixedNodes();

  const Mesh& mesh_;
  const Model& model_;
  std::vector<GroupSlot> slots_;  // by ascending group tag
  bool hasSources_ = false;
  std::vector<ConditionPieces> flux_, convection_, radiation_;
  std::vector<std::int32_t> fixedNodes_, fixedCondition_;
};

}  // namespace thermal
