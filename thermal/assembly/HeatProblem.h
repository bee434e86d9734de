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

// The nodes of one point load's group, ascending, and how many nodes the
// group has in the whole mesh (each takes that share of the load).
struct PointHeatNodes {
  const PointHeat* load = nullptr;
  std::vector<std::int32_t> nodes;
  std::int64_t groupNodes = 0;
};

// The faces of one contact group (indices into Mesh::contacts).
struct ContactFaces {
  const ContactGroup* group = nullptr;
  std::vector<std::int32_t> faces;
};

// The models a binding admits: the linear solver's (no radiation, no
// coefficient of T) or every model (the nonlinear solver's).
enum class ModelTerms { Linear, Nonlinear };

// The share of a distributed problem one process holds (its mesh: the own
// cells first, then the halo; the owned nodes first). Which nodes are
// prescribed is decided by their owners, and each element and prescribed
// node counts in the sums over the whole mesh on one process only.
struct ProcessShare {
  std::vector<std::int32_t> fixedCondition;  // per local node: the Dirichlet condition holding it, or -1
  std::size_t ownCells = 0;                  // cells [0, ownCells) count here
  std::size_t ownNodes = 0;                  // prescribed nodes below this count here
  std::vector<char> countedPieces;           // per piece: counts here
  std::vector<char> countedContacts;         // per contact face (Mesh::contacts): counts here
  std::vector<std::int32_t> fixedPlace;      // per local node: the node whose place gives its value, or -1 (its own)
  std::vector<std::int64_t> pointHeatNodes;  // per point load: its group's nodes in the whole mesh
};

class HeatProblem {
public:
  // Throws InputError for a cell group without a material, and, when terms
  // is Linear, for a model the linear solver does not handle (radiation,
  // coefficients that depend on T).
  // With a share, the prescribed nodes are the share's and the counts
  // below follow it; without, the problem is the whole mesh's.
  HeatProblem(const Mesh& mesh, const Model& model, ModelTerms terms = ModelTerms::Linear,
              const ProcessShare* share = nullptr);

  const Mesh& mesh() const { return mesh_; }
  const Model& model() const { return model_; }

  // The material and the sources of a cell's group.
  const Material& materialOf(std::size_t cell) const { return *slotOf(cell).material; }
  const std::vector<const Source*>& sourcesOf(std::size_t cell) const { return slotOf(cell).sources; }
  bool hasSources() const { return hasSources_; }

  const std::vector<ConditionPieces>& flux() const { return flux_; }
  const std::vector<ConditionPieces>& convection() const { return convection_; }
  const std::vector<ConditionPieces>& radiation() const { return radiation_; }
  const std::vector<PointHeatNodes>& pointHeat() const { return pointHeat_; }
  const std::vector<ContactFaces>& contact() const { return contact_; }

  // The prescribed nodes, ascending, and for each the index in
  // model.dirichlet of the condition that holds it: every node of every
  // piece of a Dirichlet group; the group listed last wins a shared node.
  // A periodic class with a prescribed member is prescribed whole, by the
  // master's condition where the master is held (else its lowest held
  // member's), every member at the value at that holder's place.
  const std::vector<std::int32_t>& fixedNodes() const { return fixedNodes_; }
  const std::vector<std::int32_t>& fixedCondition() const { return fixedCondition_; }
  // The node whose place gives fixed node k's value (the holder of a tied
  // class; the node itself otherwise).
  std::int32_t fixedPlace(std::size_t k) const { return fixedPlace_.empty() ? fixedNodes_[k] : fixedPlace_[k]; }

  // With periodic = true, the master of every node (itself when untied);
  // empty otherwise. A tied class is one unknown: a prescribed member holds
  // every member (see fixedNodes).
  const std::vector<std::int32_t>& masters() const { return masters_; }
  // T[v] = T[master of v] for every tied node.
  void copyToSlaves(std::vector<double>& T) const;

  // Whether an element or a prescribed node (index into fixedNodes) counts
  // in a sum over the whole mesh on this process.
  bool countsCell(std::size_t cell) const { return cell < countedCells_; }
  bool countsPiece(std::size_t piece) const { return countedPieces_.empty() || countedPieces_[piece] != 0; }
  bool countsContact(std::size_t face) const { return countedContacts_.empty() || countedContacts_[face] != 0; }
  bool countsNode(std::size_t node) const { return node < countedNodes_; }
  bool countsFixed(std::size_t k) const {
    return static_cast<std::size_t>(fixedNodes_[k]) < countedNodes_;
  }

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
  // The slot of a cell's group; a mesh of one domain group needs no read of
  // the cell's group (the cells are visited in an order of their own, where
  // that read would miss the cache).
  const GroupSlot& slotOf(std::size_t cell) const { return slots_.size() == 1 ? slots_.front() : slotOfGroup(cell); }
  const GroupSlot& slotOfGroup(std::size_t cell) const;
  void bindCells();
  void bindPieces();
  void bindFixedNodes();
  void takeFixedNodes(const std::vector<std::int32_t>& conditionOfNode, const std::vector<std::int32_t>& place);
  void holdTiedClasses(std::vector<std::int32_t>& owner, std::vector<std::int32_t>& holder) const;

  const Mesh& mesh_;
  const Model& model_;
  std::vector<GroupSlot> slots_;  // by ascending group tag
  bool hasSources_ = false;
  std::vector<ConditionPieces> flux_, convection_, radiation_;
  std::vector<PointHeatNodes> pointHeat_;
  std::vector<ContactFaces> contact_;
  std::vector<std::int32_t> fixedNodes_, fixedCondition_;
  std::vector<std::int32_t> fixedPlace_;  // the node whose place gives each fixed value (empty: its own)
  std::vector<std::int32_t> masters_;
  std::size_t countedCells_ = 0, countedNodes_ = 0;
  std::vector<char> countedPieces_;  // empty: every piece
  std::vector<char> countedContacts_;  // empty: every contact face
};

}  // namespace thermal
