#pragma once
// The unknowns of the solved system: every node of a domain cell whose
// temperature is not prescribed, numbered in a locality order of the mesh
// (linalg's Hilbert curve through the nodes), so that the rows of a matrix
// product lie close together in memory. The field at the API stays in the mesh's numbering.

#include <cstdint>
#include <limits>
#include <vector>

namespace thermal {

struct Mesh;

class DofMap {
public:
  // order: the locality order of all nodes (order[k] = node at position k);
  // fixedNodes: the prescribed nodes, ascending; masters: the periodic
  // master of every node (empty: none tied). A free slave shares its
  // master's row, so its equations add into the master's and the matrix
  // stays symmetric; a prescribed class keeps a fixed index per node.
  DofMap(const Mesh& mesh, const std::vector<std::int32_t>& order, const std::vector<std::int32_t>& fixedNodes,
         const std::vector<std::int32_t>& masters = {});

  std::int32_t freeCount() const { return static_cast<std::int32_t>(nodeOfRow_.size()); }
  std::int32_t fixedCount() const { return fixedCount_; }

  // The row of a node in the solved system, or -1 when it is not solved for.
  std::int32_t row(std::int32_t node) const { return slot_[static_cast<std::size_t>(node)] >= 0 ? slot_[static_cast<std::size_t>(node)] : -1; }
  // The index of a prescribed node in fixedNodes, or -1 for any other node.
  std::int32_t fixedIndex(std::int32_t node) const {
    const std::int32_t s = slot_[static_cast<std::size_t>(node)];
    return s < 0 && s != kInactive ? -1 - s : -1;
  }
  std::int32_t nodeOfRow(std::int32_t r) const { return nodeOfRow_[static_cast<std::size_t>(r)]; }
  const std::vector<std::int32_t>& nodeOfRow() const { return nodeOfRow_; }
  // Asks the cache for the entry of node ahead of its use.
  void prefetch(std::int32_t node) const { __builtin_prefetch(slot_.data() + node); }

  // x[r] = T[nodeOfRow(r)] and back (back also to the slaves of each row).
  void gatherFree(const std::vector<double>& T, std::vector<double>& x) const;
  void scatterFree(const std::vector<double>& x, std::vector<double>& T) const;

  std::size_t bytes() const;

private:
  // A node in no cell and not prescribed: its value is never changed.
  static constexpr std::int32_t kInactive = std::numeric_limits<std::int32_t>::min();

  std::vector<std::int32_t> slot_;  // row >= 0, or -1 - fixed index, or kInactive
  std::vector<std::int32_t> nodeOfRow_;
  std::vector<std::int32_t> slaves_;  // the free slaves, ascending (their rows are their masters')
  std::int32_t fixedCount_ = 0;
};

}  // namespace thermal
