/*
 * Finds the facets a ray meets, using a binary tree of axis-aligned boxes. The constructor
 * arranges facet numbers in order_ so that each leaf covers a consecutive range, and build stores
 * the nodes depth first. Both queries set up a Ray and pass traverse a visitor: traverse picks the
 * leaves, hit does the exact test, and the visitor decides what counts and when to stop.
 */
#include "radiation/FacetBvh.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace thermal {

namespace {

constexpr std::int32_t kLeafFacets = 4;
// Barycentric slack that keeps a ray through a shared edge from slipping
// between the two facets.
constexpr double kEdgeSlack = 1e-10;

}  // namespace

// inv is 0 where d is 0, and the box test checks d first so that this value is not used. tMax
// bounds the box test only; hit ignores it.
struct FacetBvh::Ray {
  double o[3], d[3], inv[3];
  double tMax;
};

FacetBvh::FacetBvh(const FlatFacets& facets) : facets_(facets), axes_(facets.vertices == 2 ? 2 : 3) {
  const std::int64_t n = static_cast<std::int64_t>(facets.size());
  order_.resize(static_cast<std::size_t>(n));
  std::vector<double> centre(static_cast<std::size_t>(3 * n));
  for (std::int64_t f = 0; f < n; ++f) {
    order_[static_cast<std::size_t>(f)] = f;
    for (int a = 0; a < 3; ++a) {
      double s = 0.0;
      for (int v = 0; v < facets.vertices; ++v) s += facets.vertex(static_cast<std::size_t>(f), v)[a];
      centre[static_cast<std::size_t>(3 * f + a)] = s / facets.vertices;
    }
  }
  // An estimate that the tree may outgrow: 20 facets reserve 12 nodes but make 15. build therefore
  // addresses nodes by index and keeps no reference across its recursion.
  nodes_.reserve(static_cast<std::size_t>(2 * (n / kLeafFacets + 1)));
  if (n > 0) build(0, n, centre);
}

std::int64_t FacetBvh::build(std::int64_t begin, std::int64_t end, std::vector<double>& centre) {
  const std::int64_t index = static_cast<std::int64_t>(nodes_.size());
  // The place is taken before the children are built, so the left child always lands at index + 1
  // and only the right child's index needs storing.
  nodes_.push_back(Node{});
  Node node{};
  double cLo[3], cHi[3];
  for (int a = 0; a < 3; ++a) {
    node.lo[a] = cLo[a] = std::numeric_limits<double>::max();
    node.hi[a] = cHi[a] = -std::numeric_limits<double>::max();
  }
  for (std::int64_t k = begin; k < end; ++k) {
    const std::int64_t f = order_[static_cast<std::size_t>(k)];
    for (int v = 0; v < facets_.vertices; ++v) {
      const double* x = facets_.vertex(static_cast<std::size_t>(f), v);
      for (int a = 0; a < 3; ++a) node.lo[a] = std::min(node.lo[a], x[a]), node.hi[a] = std::max(node.hi[a], x[a]);
    }
    for (int a = 0; a < 3; ++a) {
      const double c = centre[static_cast<std::size_t>(3 * f + a)];
      cLo[a] = std::min(cLo[a], c), cHi[a] = std::max(cHi[a], c);
    }
  }
  if (end - begin <= kLeafFacets) {
    node.start = begin;
    node.count = static_cast<std::int32_t>(end - begin);
    nodes_[static_cast<std::size_t>(index)] = node;
    return index;
  }
  // Splits along the axis where the facet centres spread widest; on a tie the lower axis stays.
  int axis = 0;
  for (int a = 1; a < axes_; ++a)
    if (cHi[a] - cLo[a] > cHi[axis] - cLo[axis]) axis = a;
  // Halving by count leaves neither side empty, so the recursion ends even when all centres
  // coincide.
  const std::int64_t mid = begin + (end - begin) / 2;
  std::nth_element(order_.begin() + begin, order_.begin() + mid, order_.begin() + end,
                   [&](std::int64_t x, std::int64_t y) {
                     const double cx = centre[static_cast<std::size_t>(3 * x + axis)];
                     const double cy = centre[static_cast<std::size_t>(3 * y + axis)];
                     // Equal centres are ordered by facet number, which makes the two halves well
                     // defined.
                     return cx < cy || (cx == cy && x < y);
                   });
  build(begin, mid, centre);
  // In an inner node start holds the right child's index, and count = 0 tells it from a leaf.
  node.start = build(mid, end, centre);
  node.count = 0;
  nodes_[static_cast<std::size_t>(index)] = node;
  return index;
}

// The ray parameter where it crosses facet f, or infinity when it misses.
double FacetBvh::hit(std::int64_t f, const Ray& r) const {
  constexpr double kMiss = std::numeric_limits<double>::infinity();
  const double* a = facets_.vertex(static_cast<std::size_t>(f), 0);
  const double* b = facets_.vertex(static_cast<std::size_t>(f), 1);
  if (facets_.vertices == 2) {
    // o + t d = a + s (b - a), solved with 2-D cross products.
    const double ex = b[0] - a[0], ey = b[1] - a[1];
    // Zero when the ray is parallel to the segment or the segment has no length. For a ray from
    // (0, 0) along (1, 0) and a segment from (2, -1) to (2, 1), den = 2, t = 2 and s = 0.5.
    const double den = r.d[0] * ey - r.d[1] * ex;
    if (den == 0.0) return kMiss;
    const double wx = a[0] - r.o[0], wy = a[1] - r.o[1];
    const double t = (wx * ey - wy * ex) / den;
    const double s = (wx * r.d[1] - wy * r.d[0]) / den;
    return (s >= -kEdgeSlack && s <= 1.0 + kEdgeSlack && t > 0.0) ? t : kMiss;
  }
  // Moller-Trumbore.
  const double* c = facets_.vertex(static_cast<std::size_t>(f), 2);
  const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const double p[3] = {r.d[1] * e2[2] - r.d[2] * e2[1], r.d[2] * e2[0] - r.d[0] * e2[2],
                       r.d[0] * e2[1] - r.d[1] * e2[0]};
  const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
  // Only zero is refused, for a parallel ray or a facet without area; either sign passes, so both
  // sides of a facet count.
  if (det == 0.0) return kMiss;
  const double inv = 1.0 / det;
  const double s[3] = {r.o[0] - a[0], r.o[1] - a[1], r.o[2] - a[2]};
  const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) * inv;
  if (u < -kEdgeSlack || u > 1.0 + kEdgeSlack) return kMiss;
  const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
  const double v = (r.d[0] * q[0] + r.d[1] * q[1] + r.d[2] * q[2]) * inv;
  if (v < -kEdgeSlack || u + v > 1.0 + kEdgeSlack) return kMiss;
  const double t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * inv;
  return t > 0.0 ? t : kMiss;
}

// visit(facet) for the facets of every leaf whose box the ray crosses
// below r.tMax, nearer boxes first; visit returns false to stop.
template <class Visit>
void FacetBvh::traverse(const Ray& r, Visit visit) const {
  if (nodes_.empty()) return;
  // The parameter where the ray enters the box, 0 if it starts inside, or -1 for a miss. It reads
  // r.tMax afresh on each call, so a visitor that lowers the limit prunes the boxes tested later.
  auto entry = [&](const Node& n) {
    double t0 = 0.0, t1 = r.tMax;
    for (int a = 0; a < axes_; ++a) {
      if (r.d[a] == 0.0) {
        if (r.o[a] < n.lo[a] || r.o[a] > n.hi[a]) return -1.0;
        continue;
      }
      double ta = (n.lo[a] - r.o[a]) * r.inv[a], tb = (n.hi[a] - r.o[a]) * r.inv[a];
      if (ta > tb) std::swap(ta, tb);
      t0 = std::max(t0, ta);
      // Stretches the exit slightly, since rounding on different axes could otherwise put the
      // entry just past it and lose a very thin box.
      t1 = std::min(t1, tb * (1.0 + 4e-16));
      if (t0 > t1) return -1.0;
    }
    return t0;
  };
  // A step replaces one entry by at most two, so the stack grows by at most one per level, and
  // halving keeps the levels near log2 of the facet count.
  std::int64_t stack[128];
  int top = 0;
  if (entry(nodes_[0]) < 0.0) return;
  stack[top++] = 0;
  while (top > 0) {
    const Node& n = nodes_[static_cast<std::size_t>(stack[--top])];
    if (n.count > 0) {
      for (std::int64_t k = n.start; k < n.start + n.count; ++k)
        if (!visit(order_[static_cast<std::size_t>(k)])) return;
      continue;
    }
    const std::int64_t left = (&n - nodes_.data()) + 1, right = n.start;
    const double tl = entry(nodes_[static_cast<std::size_t>(left)]);
    const double tr = entry(nodes_[static_cast<std::size_t>(right)]);
    // Push the farther child first so the nearer one is taken next.
    if (tl >= 0.0 && tr >= 0.0) {
      stack[top++] = tl <= tr ? right : left;
      stack[top++] = tl <= tr ? left : right;
    } else if (tl >= 0.0) {
      stack[top++] = left;
    } else if (tr >= 0.0) {
      stack[top++] = right;
    }
  }
}

std::int64_t FacetBvh::nearest(const double o[3], const double d[3], double tMin, double tMax, std::int64_t skip,
                               double& t) const {
  Ray r{};
  for (int a = 0; a < 3; ++a) r.o[a] = o[a], r.d[a] = d[a], r.inv[a] = d[a] != 0.0 ? 1.0 / d[a] : 0.0;
  r.tMax = tMax;
  std::int64_t best = -1;
  double bestT = tMax;
  Ray shrinking = r;
  traverse(shrinking, [&](std::int64_t f) {
    if (f == skip) return true;
    const double tf = hit(f, r);
    if (tf <= tMin) return true;
    // On equal distance the lower facet number wins, so the answer does not depend on the visiting
    // order. Hits must lie strictly between tMin and tMax; without one the result is -1 and t =
    // tMax.
    if (tf < bestT || (tf == bestT && best >= 0 && f < best)) {
      bestT = tf;
      best = f;
      shrinking.tMax = bestT;  // boxes beyond the nearest hit so far are skipped
    }
    return true;
  });
  t = bestT;
  return best;
}

bool FacetBvh::blocked(const double p[3], const double q[3], std::int32_t faceA, std::int32_t faceB) const {
  constexpr double kEnds = 1e-9;  // the path's ends lie on faceA and faceB
  Ray r{};
  for (int a = 0; a < 3; ++a) {
    r.o[a] = p[a];
    // The direction is not normalised, so t is the fraction of the path: 0 at p and 1 at q.
    r.d[a] = q[a] - p[a];
    r.inv[a] = r.d[a] != 0.0 ? 1.0 / r.d[a] : 0.0;
  }
  r.tMax = 1.0;
  bool found = false;
  traverse(r, [&](std::int64_t f) {
    const std::int32_t face = facets_.face[static_cast<std::size_t>(f)];
    // The path's own two faces cannot block it, even where they are cut into several facets.
    // Blocking facets carry -1 and are tested whatever faceA and faceB are.
    if (face >= 0 && (face == faceA || face == faceB)) return true;
    const double t = hit(f, r);
    // A miss is infinite and fails the upper bound; the first real obstacle ends the search.
    found = t > kEnds && t < 1.0 - kEnds;
    return !found;
  });
  return found;
}

}  // namespace thermal
