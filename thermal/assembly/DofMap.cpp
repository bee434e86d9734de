#include "assembly/DofMap.h"

#include <algorithm>

#include "mesh/Mesh.h"

namespace thermal {

namespace {

// Loops shorter than this run on the calling thread.
constexpr std::int64_t kParallelMin = 16384;

}  // namespace

DofMap::DofMap(const Mesh& mesh, const std::vector<std::int32_t>& order, const std::vector<std::int32_t>& fixedNodes,
               const std::vector<std::int32_t>& masters)
    : slot_(mesh.nodeCount(), kInactive), fixedCount_(static_cast<std::int32_t>(fixedNodes.size())) {
  for (std::size_t k = 0; k < fixedNodes.size(); ++k)
    slot_[static_cast<std::size_t>(fixedNodes[k])] = -1 - static_cast<std::int32_t>(k);
  const auto masterOf = [&](std::int32_t v) { return masters.empty() ? v : masters[static_cast<std::size_t>(v)]; };
  // the other nodes of the cells get rows, in the locality order; a tied
  // class's row is its master's
  std::vector<char> inCell(mesh.nodeCount(), 0);
  const std::int32_t* cellNodes = mesh.cells.nodes.data();
  const std::int64_t entries = static_cast<std::int64_t>(mesh.cells.nodes.size());
#pragma omp parallel for schedule(static) if (entries > kParallelMin)
  for (std::int64_t j = 0; j < entries; ++j)  // threads may mark one node together
    __atomic_store_n(&inCell[static_cast<std::size_t>(masterOf(cellNodes[j]))], 1, __ATOMIC_RELAXED);
  // a process's contact faces may reach nodes of another's cells only
  for (const std::int32_t v : mesh.contacts.nodes) inCell[static_cast<std::size_t>(masterOf(v))] = 1;
  const auto takesRow = [&](std::int32_t v) {
    return inCell[static_cast<std::size_t>(v)] && slot_[static_cast<std::size_t>(v)] == kInactive && masterOf(v) == v;
  };
  // the rows of fixed blocks of the order: counted, then numbered from
  // each block's first row
  const std::int64_t n = static_cast<std::int64_t>(order.size()), block = 65536;
  const std::int64_t blocks = (n + block - 1) / block;
  std::vector<std::int32_t> first(static_cast<std::size_t>(blocks) + 1, 0);
#pragma omp parallel for schedule(static) if (blocks > 1)
  for (std::int64_t b = 0; b < blocks; ++b) {
    std::int32_t rows = 0;
    for (std::int64_t k = b * block; k < std::min(n, (b + 1) * block); ++k) rows += takesRow(order[static_cast<std::size_t>(k)]);
    first[static_cast<std::size_t>(b) + 1] = rows;
  }
  for (std::int64_t b = 0; b < blocks; ++b) first[static_cast<std::size_t>(b) + 1] += first[static_cast<std::size_t>(b)];
  nodeOfRow_.resize(static_cast<std::size_t>(first.back()));
#pragma omp parallel for schedule(static) if (blocks > 1)
  for (std::int64_t b = 0; b < blocks; ++b) {
    std::int32_t row = first[static_cast<std::size_t>(b)];
    for (std::int64_t k = b * block; k < std::min(n, (b + 1) * block); ++k) {
      const std::int32_t v = order[static_cast<std::size_t>(k)];
      if (!takesRow(v)) continue;
      slot_[static_cast<std::size_t>(v)] = row;  // v's own entry: it takes no other row's test
      nodeOfRow_[static_cast<std::size_t>(row++)] = v;
    }
  }
  for (std::size_t v = 0; v < masters.size(); ++v) {
    const std::int32_t m = slot_[static_cast<std::size_t>(masters[v])];
    if (masters[v] == static_cast<std::int32_t>(v) || slot_[v] != kInactive || m < 0) continue;
    slot_[v] = m;
    slaves_.push_back(static_cast<std::int32_t>(v));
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
  for (const std::int32_t v : slaves_) T[static_cast<std::size_t>(v)] = x[static_cast<std::size_t>(slot_[static_cast<std::size_t>(v)])];
}

std::size_t DofMap::bytes() const {
  return (slot_.capacity() + nodeOfRow_.capacity() + slaves_.capacity()) * sizeof(std::int32_t);
}

}  // namespace thermal
