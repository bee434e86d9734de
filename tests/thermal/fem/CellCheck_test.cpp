// The check of the cells' maps: a folded second-order triangle and a
// degenerate triangle are bad input naming the element and the fix.

#include <gtest/gtest.h>

#include "core/Error.h"
#include "fem/CellCheck.h"
#include "mesh_builder.h"

namespace thermal {
namespace {

using thermal_test::MeshBuilder;

// A straight-sided tri6 on (0,0) (1,0) (0,1) whose hypotenuse midpoint sits
// at (m, m).
void addTri6(MeshBuilder& b, double m) {
  const std::int32_t v0 = b.node(1, 0), v1 = b.node(0, 1), v2 = b.node(0, 0);
  b.cell(9, {v0, v1, v2, b.node(m, m), b.node(0, 0.5), b.node(0.5, 0)});
}

std::string checkMessage(const Mesh& mesh) {
  try {
    checkCells(mesh);
  } catch (const InputError& e) {
    return e.what();
  }
  return "";
}

TEST(CellCheck, AcceptsStraightAndMildlyCurvedCells) {
  MeshBuilder b(2);
  addTri6(b, 0.5);
  addTri6(b, 0.6);
  addTri6(b, 0.4);
  EXPECT_EQ(checkMessage(b.mesh()), "");
  EXPECT_EQ(checkMessage(thermal_test::cubeMesh(2, 2)), "");
  EXPECT_EQ(checkMessage(thermal_test::plateMesh(2, 2, 2, true)), "");
}

TEST(CellCheck, FoldedSecondOrderTriangle) {
  MeshBuilder b(2, "curved.msh");
  addTri6(b, 0.5);
  addTri6(b, 0.1);  // midpoint pulled past the quarter point: the map folds
  const std::string message = checkMessage(b.mesh());
  EXPECT_NE(message.find("curved.msh: element 1001 (second-order triangle) is folded"), std::string::npos)
      << message;
  EXPECT_NE(message.find("Mesh.HighOrderOptimize = 2;"), std::string::npos) << message;
}

TEST(CellCheck, NonConvexQuadrangle) {
  MeshBuilder b(2, "quads.msh");
  b.cell(3, {b.node(0, 0), b.node(1, 0), b.node(1, 1), b.node(0, 1)});
  b.cell(3, {b.node(0, 0), b.node(1, 0), b.node(0.2, 0.2), b.node(0, 1)});  // a dart
  const std::string message = checkMessage(b.mesh());
  EXPECT_NE(message.find("quads.msh: element 1001 (quadrangle) is folded"), std::string::npos) << message;
}

// One cell of a kind on its reference nodes (hexahedra and pyramids halved
// into [0, 1]), node `moved` (if any) put at `to`.
void addReferenceCell(MeshBuilder& b, int code, int moved = -1, std::array<double, 3> to = {}) {
  const ElementKind& kind = *findElementKind(code);
  const double s = kind.domain == RefDomain::Prism ? 1.0 : 0.5, o = kind.domain == RefDomain::Prism ? 0.0 : 0.5;
  std::vector<std::int32_t> nodes;
  for (int a = 0; a < kind.meshNpe; ++a) {
    const double* r = kind.meshNodePos[a];
    std::array<double, 3> x = {s * r[0] + o, s * r[1] + o, kind.domain == RefDomain::Hexahedron ? s * r[2] + o : r[2]};
    if (a == moved) x = to;
    nodes.push_back(b.node(x[0], x[1], x[2]));
  }
  b.cell(code, nodes);
}

// Hexahedra, prisms and pyramids: straight cells pass; a hexahedron with a
// corner pushed inside and a 27-node one whose mid-edge node is pulled past
// the quarter point are folded, named with their fix.
TEST(CellCheck, FoldedHexahedra) {
  {
    MeshBuilder b(3);
    for (int code : {5, 6, 7, 12, 13, 14, 17, 18, 19}) addReferenceCell(b, code);
    EXPECT_EQ(checkMessage(b.mesh()), "");
  }
  {
    MeshBuilder b(3, "hex.msh");
    addReferenceCell(b, 5);
    addReferenceCell(b, 5, 6, {0.2, 0.2, 0.2});  // corner (1, 1, 1) pushed towards (0, 0, 0)
    const std::string message = checkMessage(b.mesh());
    EXPECT_NE(message.find("hex.msh: element 1001 (hexahedron) is folded"), std::string::npos) << message;
    EXPECT_NE(message.find("must be convex with its corners in gmsh's order"), std::string::npos) << message;
  }
  {
    MeshBuilder b(3, "hex27.msh");
    addReferenceCell(b, 12);
    addReferenceCell(b, 12, 8, {0.05, 0, 0});  // the midpoint of edge 0-1 next to corner 0
    const std::string message = checkMessage(b.mesh());
    EXPECT_NE(message.find("hex27.msh: element 1001 (27-node hexahedron) is folded"), std::string::npos) << message;
    EXPECT_NE(message.find("Mesh.HighOrderOptimize = 2;"), std::string::npos) << message;
  }
}

TEST(CellCheck, DegenerateCells) {
  {
    MeshBuilder b(2, "flat.msh");
    b.cell(2, {b.node(0, 0), b.node(1, 1), b.node(2, 2)});
    const std::string message = checkMessage(b.mesh());
    EXPECT_NE(message.find("flat.msh: element 1000 (triangle) is degenerate"), std::string::npos) << message;
  }
  {
    MeshBuilder b(3, "flat.msh");
    b.cell(4, {b.node(0, 0, 0), b.node(1, 0, 0), b.node(0, 1, 0), b.node(1, 1, 0)});
    EXPECT_NE(checkMessage(b.mesh()).find("element 1000 (tetrahedron) is degenerate"), std::string::npos);
  }
}

}  // namespace
}  // namespace thermal
