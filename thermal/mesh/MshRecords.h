#pragma once
// What the section parsers read, in file order, and the steps that turn it
// into the Mesh record: nodes sorted by tag with a tag-to-index map, and the
// elements split into domain cells and boundary or interface pieces.

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "mesh/Mesh.h"

namespace thermal::msh {

// Nodes as the file lists them.
struct FileNodes {
  // A run of consecutive nodes whose tags start at byte offset; the tag of
  // node first + k sits k * stride bytes further, or k lines further when
  // stride is 0 (text).
  struct Run {
    std::size_t first;
    std::size_t offset;
    std::size_t stride;
  };

  std::vector<std::int64_t> tag;
  std::vector<double> xyz;
  std::vector<Run> runs;

  void resize(std::size_t n) {
    tag.resize(n);
    xyz.resize(3 * n);
  }
  // Byte offset of the tag of node i in the file [base, base + size).
  std::size_t offsetOf(std::size_t i, const char* base, std::size_t size) const;
};

// Maps node tags to the indices of nodes sorted by ascending tag.
class NodeIndex {
public:
  NodeIndex() = default;
  // sortedTags: strictly ascending, and alive as long as this index.
  explicit NodeIndex(const std::vector<std::int64_t>& sortedTags);
  // Every tag of [first, first + count) maps to tag - first (a reader of
  // part of the nodes resolves tags this way and checks them later).
  static NodeIndex tagRange(std::int64_t first, std::uint64_t count) {
    NodeIndex index;
    index.first_ = first;
    index.count_ = count;
    return index;
  }

  // The index of tag, or -1 when no node has it.
  std::int32_t find(std::int64_t tag) const {
    switch (kind_) {
      case Kind::Contiguous: {
        const std::uint64_t k = static_cast<std::uint64_t>(tag) - static_cast<std::uint64_t>(first_);
        return k < count_ ? static_cast<std::int32_t>(k) : -1;
      }
      case Kind::Table: {
        const std::uint64_t k = static_cast<std::uint64_t>(tag) - static_cast<std::uint64_t>(first_);
        return k < table_.size() ? table_[k] : -1;
      }
      case Kind::Search: return search(tag);
    }
    return -1;
  }

private:
  std::int32_t search(std::int64_t tag) const;

  // Contiguous: tags first, first + 1, ...; Table: a direct table over the
  // tag range (used while the range is a few times the node count); Search:
  // binary search in the sorted tags.
  enum class Kind { Contiguous, Table, Search };
  Kind kind_ = Kind::Contiguous;
  std::int64_t first_ = 0;
  std::uint64_t count_ = 0;
  std::vector<std::int32_t> table_;
  const std::vector<std::int64_t>* tags_ = nullptr;
};

// Moves the nodes into mesh.nodeTag and mesh.xyz in ascending tag order.
// Fails on a repeated tag, at the first node (in file order) that repeats
// an earlier one, or on more nodes than 32-bit indices can number.
void placeNodes(FileNodes&& nodes, const char* base, std::size_t size, Mesh& mesh);

// Allocator that leaves values of trivial types uninitialized on resize, so
// that the parallel tasks filling a large buffer are the first to touch its
// pages (and nothing is zeroed only to be overwritten).
template <class T>
struct UninitializedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// A buffer whose resize leaves new values unset.
template <class T>
using Buffer = std::vector<T, UninitializedAllocator<T>>;

// Elements as the file lists them, with node indices already resolved.
struct FileElements {
  Buffer<std::uint8_t> code;
  Buffer<std::int64_t> tag;
  Buffer<std::int32_t> physical;  // MSH 2: physical tag (0: none); unused in MSH 4
  Buffer<std::int32_t> entity;    // MSH 2: elementary tag; MSH 4: index into entityGroups
  Buffer<std::int64_t> offset;    // size() + 1 entries into nodes
  Buffer<std::int32_t> nodes;

  // MSH 2 writes an element of k physical groups k times in a row, once
  // with each physical tag; MSH 4 writes it once and lists the groups of its
  // entity.
  bool copiesPerGroup = false;
  std::vector<std::vector<std::int32_t>> entityGroups;

  std::size_t size() const { return code.size(); }
  void resize(std::size_t n) {
    code.resize(n);
    tag.resize(n);
    entity.resize(n);
    if (copiesPerGroup) physical.resize(n);
    offset.resize(n + 1);
  }
};

// Fails when no element belongs to a physical group, the highest element
// dimension being dim (gmsh writes MSH 2.2 files, version2, with
// Mesh.SaveAll = 1 without groups).
[[noreturn]] void failNoPhysicalGroup(int dim, bool version2);

// Fails when the domain cells mix first and second order cells (a
// first-order cell beside a second-order one leaves the field
// discontinuous across them), naming the first of each order in cells.
void checkOneOrder(const ElementList& cells);

// Splits the elements into mesh.cells (the highest dimension among elements
// of a physical group, each element once) and mesh.pieces (lower
// dimensions, once per physical group) and sets mesh.dim. Fails when no
// element belongs to a physical group. A reader of part of the elements
// gives the domain dimension of the whole file (domainDim >= 0); its part
// may then be empty or hold no grouped element, and the orders of its
// cells are for the caller to check over all parts.
void buildElementLists(const FileElements& elements, Mesh& mesh, int domainDim = -1);

}  // namespace thermal::msh
