// Every element kind of the full solver against gmsh's own API (its Python
// module, run once): the reference node coordinates, the shape functions
// and their gradients at points inside the element, and the corners of
// the faces. A wrong node order or basis shows as a difference of order 1.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fem/ReferenceElement.h"

namespace thermal {
namespace {

// What gmsh_kinds.py prints of one kind.
struct GmshKind {
  int nodes = 0, dim = 0, order = 0;
  std::vector<double> nodePos, values, grads;
  std::map<int, std::vector<std::vector<int>>> faces;  // by corner count
};

std::vector<double> numbers(std::istringstream& in) {
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

// Runs the script on codes; an empty map when gmsh's Python module is missing.
std::map<int, GmshKind> askGmsh(const std::vector<int>& codes) {
  std::string command = std::string(PYTHON_EXE) + " " + FEM_TEST_DIR + "/gmsh_kinds.py";
  for (int c : codes) command += " " + std::to_string(c);
  command += " 2>/dev/null";
  std::map<int, GmshKind> kinds;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return kinds;
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  pclose(pipe);
  std::istringstream lines(text);
  GmshKind* at = nullptr;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "kind") {
      int code;
      in >> code;
      at = &kinds[code];
      in >> at->nodes >> at->dim >> at->order;
    } else if (at && word == "nodes") {
      at->nodePos = numbers(in);
    } else if (at && word == "values") {
      at->values = numbers(in);
    } else if (at && word == "grads") {
      at->grads = numbers(in);
    } else if (at && word == "faces") {
      int size;
      in >> size;
      std::vector<std::vector<int>>& list = at->faces[size];
      list.emplace_back();
      for (std::string tok; in >> tok;) {
        if (tok == "/")
          list.emplace_back();
        else
          list.back().push_back(std::stoi(tok));
      }
    }
  }
  return kinds;
}

// The points gmsh_kinds.py evaluates at, in the kind's own dimension.
std::vector<std::array<double, 3>> points(int dim) {
  const double p[4][3] = {{0.1, -0.2, 0.3}, {-0.6, 0.25, 0.05}, {0.02, 0.04, 0.9}, {0.3, 0.3, 0.2}};
  std::vector<std::array<double, 3>> out;
  for (const auto& q : p) out.push_back({q[0], q[1], dim == 3 ? q[2] : 0.0});
  return out;
}

TEST(GmshKinds, NodesShapeFunctionsAndFacesAsGmshHasThem) {
  // The classic triangles and first-order tetrahedron number their
  // reference vertices from another corner (the origin last): the same
  // maps, other reference coordinates. Every other kind is gmsh's.
  std::vector<int> codes;
  for (int k = 0; k < N_ELEMENT_KINDS; ++k) {
    const ElementKind& kind = ELEMENT_KINDS[k];
    if (kind.nDim >= 2 && kind.domain != RefDomain::Triangle && kind.code != 4) codes.push_back(kind.code);
  }
  const std::map<int, GmshKind> gmsh = askGmsh(codes);
  if (gmsh.empty()) GTEST_SKIP() << "gmsh's Python module (python3-gmsh) is not installed";
  for (int code : codes) {
    const ElementKind& kind = *findElementKind(code);
    SCOPED_TRACE(std::string(kind.label) + " (code " + std::to_string(code) + ")");
    ASSERT_EQ(gmsh.count(code), 1u);
    const GmshKind& g = gmsh.at(code);
    ASSERT_EQ(g.nodes, kind.meshNpe);
    EXPECT_EQ(g.dim, kind.nDim);
    EXPECT_EQ(g.order, kind.order);
    ASSERT_EQ(g.nodePos.size(), 3u * static_cast<std::size_t>(kind.meshNpe));
    for (int n = 0; n < kind.meshNpe; ++n)
      for (int d = 0; d < 3; ++d) EXPECT_NEAR(kind.meshNodePos[n][d], g.nodePos[3 * n + d], 1e-14) << "node " << n;

    const std::vector<std::array<double, 3>> pts = points(kind.nDim);
    const std::size_t npe = static_cast<std::size_t>(kind.meshNpe);
    ASSERT_EQ(g.values.size(), pts.size() * npe);
    ASSERT_EQ(g.grads.size(), 3 * pts.size() * npe);
    for (std::size_t p = 0; p < pts.size(); ++p) {
      const ShapeAt s = evaluateShape(kind, pts[p][0], pts[p][1], pts[p][2]);
      for (std::size_t a = 0; a < npe; ++a) {
        // gmsh's rational pyramid basis is itself good to about 1e-10
        EXPECT_NEAR(s.N[a], g.values[p * npe + a], 1e-9) << "N of node " << a << " at point " << p;
        for (int d = 0; d < kind.nDim; ++d)
          EXPECT_NEAR(s.dN[d][a], g.grads[(p * npe + a) * 3 + static_cast<std::size_t>(d)], 1e-9)
              << "dN/dxi_" << d << " of node " << a << " at point " << p;
      }
    }

    // Each face gmsh lists is a facet of the table, with its corners in
    // the same cyclic order and orientation.
    for (const auto& bySize : g.faces)
      for (const std::vector<int>& face : bySize.second) {
        bool found = false;
        for (int f = 0; f < kind.facets->count && !found; ++f) {
          if (kind.facets->size[f] != static_cast<int>(face.size())) continue;
          for (std::size_t shift = 0; shift < face.size() && !found; ++shift) {
            bool same = true;
            for (std::size_t c = 0; c < face.size(); ++c)
              same = same && kind.facets->corner[f][c] == face[(c + shift) % face.size()];
            found = same;
          }
        }
        EXPECT_TRUE(found) << "gmsh's face with corners " << testing::PrintToString(face) << " is not in the table";
      }
  }
}

}  // namespace
}  // namespace thermal
