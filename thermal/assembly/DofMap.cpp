#include "assembly/DofMap.h"

#include "mesh/Mesh.h"

namespace thermal {

DofMap::DofMap(const Mesh& mesh, const std::vector<std::int32_t>& order, const std::vector<std::int32_t>& fixedNodes)
    : slot_(mesh.nodeCount(), kInactive), fixedCount_(static_cast<std::int32_t>(fixedNodes.size())) {
  for (std::size_t k = 0; k < fixedNodes.size(); ++k)
    slot_[static_cast<std::size_t>(fixedNodes[k])] = -1 - static_cast<std::int32_t>(k);
  // the other nodes of the cells get rows, in the locality order
  std::vector<char> inCell(mesh.nodeCount(), 0);
  for (const std::int32_t v : mesh.cells.nodes) inCell[static_cast<std::size_t>(v)] = 1;
  std::size_t rows = 0;
  for (const std::int32_t v : order)
    if (inCell[static_cast<std::size_t>(v)] && slot_[static_cast<std::size_t>(v)] == kInactive) ++rows;
  nodeOfRow_.reserve(rows);
  for (const std::int32_t v : order) {
    std::int32_t& s = slot_[static_cast<std::size_t>(v)];
    if (inCell[static_cast<std::size_t>(v)] && s == kInactive) {
      s = static_cast<std::int32_t>(nodeOfRow_.size());
      nodeOfRow_.push_back(v);
    }
  }
}

void DofMap::gatherFree(const std::vector<double>& T, std::vector<double>& x) const {
  x.resize(nodeOfRow_.size());
  const std::int64_t n = static_cast<std::int64_t>(nodeOfRow_.size());
#pragma omp parallel for schedule(static) if (n > 16384)
  for (std::int64_t r = 0; r < n; ++r) x[r] = T[static_cast<std::size_t>(nodeOfRow_[r])];
}

void DofMap::scatterFree(const std::vector<double>& x, std::vector<double>& T) const {
  const std::int64_t n = static_cast<std::int64_t>(nodeOfRow_.size());
#pragma omp parallel for schedule(static) if (n > 16384)
  for (std::int64_t r = 0; r < n; ++r) T[static_cast<std::size_t>(nodeOfRow_[r])] = x[r];
}

std::size_t DofMap::bytes() const {
  return (slot_.capacity() + nodeOfRow_.capacity()) * sizeof(std::int32_t);
}

}  // namespace thermal
