#ifndef FE_TEST_UTIL_H
#define FE_TEST_UTIL_H

#include <array>
#include <string>
#include <vector>

#include "Element.h"
#include "Shape.h"

typedef std::array<double, 3> Point3;

// "code 9 (TriQuad2D)": names the element kind in failure messages.
inline std::string kindLabel(const ElementKind& kind) {
  return "code " + std::to_string(kind.code) + " (" + kind.name + ")";
}

// A few generic points inside the reference domain.
inline std::vector<Point3> interiorPoints(RefDomain domain) {
  switch (domain) {
    case RefDomain::Point: return {{0, 0, 0}};
    case RefDomain::Line: return {{-0.73, 0, 0}, {0.11, 0, 0}, {0.58, 0, 0}};
    case RefDomain::Triangle: return {{0.2, 0.3, 0}, {0.61, 0.07, 0}, {0.05, 0.9, 0}};
    case RefDomain::Quadrilateral: return {{-0.3, 0.7, 0}, {0.45, -0.85, 0}, {0.9, 0.1, 0}};
    case RefDomain::Tetrahedron:
      return {{0.1, 0.2, 0.3}, {0.55, 0.15, 0.05}, {0.02, 0.31, 0.6}};
  }
  return {};
}

// Fills the first pts.size() nodes of e (node numbers 1, 2, ...).
inline void setNodes(Element& e, const std::vector<Point3>& pts) {
  for (size_t i = 0; i < pts.size(); ++i) {
    e.nodes[i] = static_cast<int>(i) + 1;
    e.xpts[i] = pts[i][0];
    e.ypts[i] = pts[i][1];
    e.zpts[i] = pts[i][2];
  }
}

#endif
