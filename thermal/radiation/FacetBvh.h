#pragma once
// A bounding volume hierarchy over flat facets (triangles, or segments in
// the xy plane) for ray casting: the nearest facet a ray hits, and whether
// anything blocks the straight path between two points. Built once,
// read-only afterwards, so any number of threads may query it at once.
// Boxes split at the median of the longest axis of their facet centres;
// the tree, and so every answer, depends on the facets only.

#include <cstdint>
#include <vector>

#include "radiation/CavityGeometry.h"

namespace thermal {

class FacetBvh {
public:
  explicit FacetBvh(const FlatFacets& facets);

  // The nearest facet hit by the ray o + t d, tMin < t < tMax, other than
  // facet skip (the one the ray leaves); -1 when none. t: on return the
  // hit's parameter.
  std::int64_t nearest(const double o[3], const double d[3], double tMin, double tMax, std::int64_t skip,
                       double& t) const;

  // Whether a facet belonging to neither cavity face faceA nor faceB
  // crosses the open path from p to q.
  bool blocked(const double p[3], const double q[3], std::int32_t faceA, std::int32_t faceB) const;

  std::size_t bytes() const { return nodes_.capacity() * sizeof(Node) + order_.capacity() * sizeof(std::int64_t); }

private:
  struct Node {
    double lo[3], hi[3];
    std::int64_t start;  // leaf: first entry of order_; inner: index of the right child (left: next node)
    std::int32_t count;  // facets of a leaf, 0 for an inner node
  };
  struct Ray;

  std::int64_t build(std::int64_t begin, std::int64_t end, std::vector<double>& centre);
  double hit(std::int64_t facet, const Ray& ray) const;
  template <class Visit>
  void traverse(const Ray& ray, Visit visit) const;

  const FlatFacets& facets_;
  int axes_;                         // 3, or 2 for segments
  std::vector<Node> nodes_;
  std::vector<std::int64_t> order_;  // facet indices, leaves' ranges contiguous
};

}  // namespace thermal
