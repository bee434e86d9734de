#pragma once
// Meshes built in code for the tests of the element geometry and the
// assembly: single elements placed anywhere in space, and structured rods,
// plates and boxes of first- or second-order elements with their boundary
// pieces, in Gmsh node order.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

#include "ElementKind.h"
#include "mesh/Mesh.h"

namespace thermal_test {

using thermal::ElementList;
using thermal::Mesh;

inline void addElement(ElementList& list, int code, const std::vector<std::int32_t>& nodes, int group,
                       std::int64_t tag) {
  if (list.offset.empty()) list.offset.push_back(0);
  list.code.push_back(static_cast<std::uint8_t>(code));
  list.nodes.insert(list.nodes.end(), nodes.begin(), nodes.end());
  list.offset.push_back(static_cast<std::int64_t>(list.nodes.size()));
  list.group.push_back(group);
  list.tag.push_back(tag);
}

class MeshBuilder {
public:
  explicit MeshBuilder(int dim, const char* file = "built.msh") {
    mesh_.dim = dim;
    mesh_.file = file;
    mesh_.cells.offset.push_back(0);
    mesh_.pieces.offset.push_back(0);
  }

  std::int32_t node(double x, double y = 0.0, double z = 0.0) {
    const auto index = static_cast<std::int32_t>(mesh_.nodeTag.size());
    mesh_.xyz.insert(mesh_.xyz.end(), {x, y, z});
    mesh_.nodeTag.push_back(index + 1);
    return index;
  }
  // The node at the midpoint of a and b, made once per edge.
  std::int32_t midNode(std::int32_t a, std::int32_t b) {
    const auto key = std::minmax(a, b);
    const auto found = mid_.find(key);
    if (found != mid_.end()) return found->second;
    const double* p = mesh_.point(static_cast<std::size_t>(a));
    const double* q = mesh_.point(static_cast<std::size_t>(b));
    const std::int32_t m = node((p[0] + q[0]) / 2, (p[1] + q[1]) / 2, (p[2] + q[2]) / 2);
    mid_[key] = m;
    return m;
  }
  void cell(int code, const std::vector<std::int32_t>& nodes, int group = 1) {
    addElement(mesh_.cells, code, nodes, group, static_cast<std::int64_t>(mesh_.cells.size() + 1000));
  }
  void piece(int code, const std::vector<std::int32_t>& nodes, int group) {
    addElement(mesh_.pieces, code, nodes, group, static_cast<std::int64_t>(mesh_.pieces.size() + 5000));
  }
  void name(int dim, int tag, const char* name) { mesh_.groupNames[{dim, tag}] = name; }

  // A first-order element with its second-order nodes added (order 2):
  // line3, tri6, quad9 or tet10 in Gmsh order.
  std::vector<std::int32_t> raise(int linearCode, std::vector<std::int32_t> v, int order) {
    if (order == 1) return v;
    switch (linearCode) {
      case 1:
        v.push_back(midNode(v[0], v[1]));
        break;
      case 2:
        for (int e = 0; e < 3; ++e) v.push_back(midNode(v[e], v[(e + 1) % 3]));
        break;
      case 3: {
        for (int e = 0; e < 4; ++e) v.push_back(midNode(v[e], v[(e + 1) % 4]));
        v.push_back(midNode(v[4], v[6]));  // centre
        break;
      }
      case 4: {
        const int edges[6][2] = {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {2, 3}, {1, 3}};
        for (const auto& e : edges) v.push_back(midNode(v[e[0]], v[e[1]]));
        break;
      }
      default:
        break;
    }
    return v;
  }

  Mesh& mesh() { return mesh_; }
  Mesh take() { return std::move(mesh_); }

private:
  Mesh mesh_;
  std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> mid_;
};

inline int codeOf(int linearCode, int order) {
  if (order == 1) return linearCode;
  switch (linearCode) {
    case 1: return 8;
    case 2: return 9;
    case 3: return 10;
    default: return 11;
  }
}

// A rod of n line elements from a to b: cells in group 10, end points in
// groups 1 (at a) and 2 (at b).
inline Mesh rodMesh(int n, int order, std::array<double, 3> a = {0, 0, 0}, std::array<double, 3> b = {1, 0, 0}) {
  MeshBuilder m(1, "rod.msh");
  std::vector<std::int32_t> v;
  for (int i = 0; i <= n; ++i) {
    const double s = static_cast<double>(i) / n;
    v.push_back(m.node(a[0] + s * (b[0] - a[0]), a[1] + s * (b[1] - a[1]), a[2] + s * (b[2] - a[2])));
  }
  for (int i = 0; i < n; ++i) m.cell(codeOf(1, order), m.raise(1, {v[i], v[i + 1]}, order), 10);
  m.piece(15, {v[0]}, 1);
  m.piece(15, {v[n]}, 2);
  m.name(0, 1, "left");
  m.name(0, 2, "right");
  m.name(1, 10, "rod");
  return m.take();
}

// The plate [0, w] x [0, h] in nx x ny squares, each split in two
// triangles (quads = false) or kept as a quadrangle: cells in group 10,
// edges x = 0, x = w, y = 0, y = h in groups 1, 2, 3, 4.
inline Mesh plateMesh(int nx, int ny, int order, bool quads, double w = 1.0, double h = 1.0) {
  MeshBuilder m(2, "plate.msh");
  std::vector<std::int32_t> v((nx + 1) * (ny + 1));
  auto at = [&](int i, int j) { return v[j * (nx + 1) + i]; };
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) v[j * (nx + 1) + i] = m.node(w * i / nx, h * j / ny);
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const std::int32_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      if (quads) {
        m.cell(codeOf(3, order), m.raise(3, {a, b, c, d}, order), 10);
      } else {
        m.cell(codeOf(2, order), m.raise(2, {a, b, c}, order), 10);
        m.cell(codeOf(2, order), m.raise(2, {a, c, d}, order), 10);
      }
    }
  const int line = codeOf(1, order);
  for (int j = 0; j < ny; ++j) {
    m.piece(line, m.raise(1, {at(0, j), at(0, j + 1)}, order), 1);
    m.piece(line, m.raise(1, {at(nx, j), at(nx, j + 1)}, order), 2);
  }
  for (int i = 0; i < nx; ++i) {
    m.piece(line, m.raise(1, {at(i, 0), at(i + 1, 0)}, order), 3);
    m.piece(line, m.raise(1, {at(i, ny), at(i + 1, ny)}, order), 4);
  }
  m.name(1, 1, "left");
  m.name(1, 2, "right");
  m.name(1, 3, "bottom");
  m.name(1, 4, "top");
  m.name(2, 10, "plate");
  return m.take();
}

// The unit cube in n^3 small cubes of six tetrahedra each: cells in group
// 10, all boundary triangles in group 1.
inline Mesh cubeMesh(int n, int order) {
  MeshBuilder m(3, "cube.msh");
  std::vector<std::int32_t> v((n + 1) * (n + 1) * (n + 1));
  auto at = [&](int i, int j, int k) { return v[(k * (n + 1) + j) * (n + 1) + i]; };
  for (int k = 0; k <= n; ++k)
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i)
        v[(k * (n + 1) + j) * (n + 1) + i] = m.node(1.0 * i / n, 1.0 * j / n, 1.0 * k / n);
  // six tetrahedra around the diagonal from corner 0 to corner 6 of each cube
  const int corner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  const int tets[6][4] = {{0, 1, 2, 6}, {0, 2, 3, 6}, {0, 3, 7, 6}, {0, 7, 4, 6}, {0, 4, 5, 6}, {0, 5, 1, 6}};
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        std::int32_t c[8];
        for (int q = 0; q < 8; ++q) c[q] = at(i + corner[q][0], j + corner[q][1], k + corner[q][2]);
        for (const auto& t : tets) {
          const std::vector<std::int32_t> tv = {c[t[0]], c[t[1]], c[t[2]], c[t[3]]};
          m.cell(codeOf(4, order), m.raise(4, tv, order), 10);
        }
      }
  // boundary: two triangles per face square
  const int tri = codeOf(2, order);
  auto square = [&](std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    m.piece(tri, m.raise(2, {a, b, c}, order), 1);
    m.piece(tri, m.raise(2, {a, c, d}, order), 1);
  };
  for (int p = 0; p < n; ++p)
    for (int q = 0; q < n; ++q) {
      square(at(p, q, 0), at(p + 1, q, 0), at(p + 1, q + 1, 0), at(p, q + 1, 0));
      square(at(p, q, n), at(p + 1, q, n), at(p + 1, q + 1, n), at(p, q + 1, n));
      square(at(p, 0, q), at(p + 1, 0, q), at(p + 1, 0, q + 1), at(p, 0, q + 1));
      square(at(p, n, q), at(p + 1, n, q), at(p + 1, n, q + 1), at(p, n, q + 1));
      square(at(0, p, q), at(0, p + 1, q), at(0, p + 1, q + 1), at(0, p, q + 1));
      square(at(n, p, q), at(n, p + 1, q), at(n, p + 1, q + 1), at(n, p, q + 1));
    }
  m.name(2, 1, "surface");
  m.name(3, 10, "cube");
  return m.take();
}

}  // namespace thermal_test
