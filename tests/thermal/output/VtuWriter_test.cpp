// writeVtu read back by meshio: cell types and VTK node order of every
// element kind, exact point and cell data, bytes independent of the thread
// count, and the errors.

#include "output/VtuWriter.h"

#include "core/Error.h"
#include "OutputTestUtil.h"
#include "Shape.h"

#include <omp.h>

#include <array>
#include <stdexcept>

namespace thermal {
namespace {

using namespace thermal::test;

struct KindCase {
  int code;
  const char* meshioType;
  std::vector<std::array<double, 3>> gmshNodes;  // reference nodes in Gmsh's order
};

// Every element kind with its nodes where Gmsh's node ordering puts them.
const std::vector<KindCase>& kindCases() {
  static const std::vector<KindCase> cases{
      {15, "vertex", {{0, 0, 0}}},
      {1, "line", {{-1, 0, 0}, {1, 0, 0}}},
      {8, "line3", {{-1, 0, 0}, {1, 0, 0}, {0, 0, 0}}},
      {2, "triangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
      {9, "triangle6", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5, 0, 0}, {0.5, 0.5, 0}, {0, 0.5, 0}}},
      {3, "quad", {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}},
      {10, "quad9", {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {0, -1, 0},
                     {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 0}}},
      {4, "tetra", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
      // Gmsh: 8 on edge 2-3, 9 on edge 1-3 (VTK has them the other way round).
      {11, "tetra10", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5, 0, 0},
                       {0.5, 0.5, 0}, {0, 0.5, 0}, {0, 0, 0.5}, {0, 0.5, 0.5}, {0.5, 0, 0.5}}},
      {16, "quad8", {}},
      {5, "hexahedron", {}},
      {17, "hexahedron20", {}},
      {12, "hexahedron27", {}},
      {6, "wedge", {}},
      {18, "wedge15", {}},
      {13, "wedge18", {}},
      {7, "pyramid", {}},
      {19, "pyramid13", {}},
      {14, "", {}},  // VTK's 19-node pyramid, which meshio drops
  };
  return cases;
}

// The nodes of a case: its own list, else the kind's reference nodes
// (gmsh's, as GmshKinds_test checks).
std::vector<std::array<double, 3>> nodesOf(const KindCase& c) {
  if (!c.gmshNodes.empty()) return c.gmshNodes;
  const ElementKind& kind = *findElementKind(c.code);
  std::vector<std::array<double, 3>> nodes;
  for (int n = 0; n < kind.meshNpe; ++n)
    nodes.push_back({kind.meshNodePos[n][0], kind.meshNodePos[n][1], kind.meshNodePos[n][2]});
  return nodes;
}

// Whether Debian's meshio 5 reads the VTK cell of a case (it fails on the
// 15-node wedge and the 13-node pyramid and drops the 19-node pyramid).
bool meshioReads(const KindCase& c) { return c.code != 18 && c.code != 19 && c.code != 14; }

// One cell of each kind (of those `take` accepts), side by side along x, in
// region 10 + its position.
Mesh everyKindMesh(bool (*take)(const KindCase&) = nullptr) {
  Mesh mesh;
  mesh.file = "every-kind";
  mesh.dim = 3;
  for (std::size_t k = 0; k < kindCases().size(); ++k) {
    const KindCase& c = kindCases()[k];
    if (take && !take(c)) continue;
    const int first = static_cast<int>(mesh.nodeCount());
    const std::vector<std::array<double, 3>> nodes = nodesOf(c);
    for (const auto& p : nodes)
      addNode(mesh, static_cast<std::int64_t>(mesh.nodeCount()) + 1, p[0] + 3.0 * k, p[1], p[2]);
    ElementList& cells = mesh.cells;
    if (cells.offset.empty()) cells.offset.push_back(0);
    cells.code.push_back(static_cast<std::uint8_t>(c.code));
    for (std::size_t i = 0; i < nodes.size(); ++i) cells.nodes.push_back(first + static_cast<int>(i));
    cells.offset.push_back(static_cast<std::int64_t>(cells.nodes.size()));
    cells.group.push_back(10 + static_cast<int>(k));
    cells.tag.push_back(static_cast<std::int64_t>(k) + 1);
  }
  return mesh;
}

std::vector<double> ramp(std::size_t n, double start, double step) {
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = start + step * static_cast<double>(i);
  return v;
}

std::vector<double> asDoubles(const std::vector<std::int32_t>& v) { return {v.begin(), v.end()}; }

TEST(VtuWriter, EveryKindReadsBackAsItsVtkCellInVtkNodeOrder) {
  for (int k = 0; k < N_ELEMENT_KINDS; ++k) {
    bool listed = false;
    for (const KindCase& c : kindCases()) listed |= c.code == ELEMENT_KINDS[k].code;
    EXPECT_TRUE(listed) << "element kind " << ELEMENT_KINDS[k].label << " has no case here";
  }
  if (!pythonHasMeshio()) GTEST_SKIP() << PYTHON_EXE " has no meshio";

  const Mesh mesh = everyKindMesh(meshioReads);
  const std::vector<double> temperature = ramp(mesh.nodeCount(), 273.15, 0.1);
  const std::string path = freshFolder() + "/kinds.vtu";
  writeVtu(path, mesh, {{"temperature", 1, temperature.data()}}, {});

  const MeshioDump dump = readWithMeshio("vtu", path);
  std::vector<std::string> expected;
  for (const KindCase& c : kindCases())
    if (meshioReads(c)) expected.push_back(c.meshioType);
  EXPECT_EQ(dump.cellTypes(), expected);
  EXPECT_EQ(expectVtkNodeOrder(dump), 4);  // line3, triangle6, quad9, tetra10
  EXPECT_EQ(dump.points, mesh.xyz);
  EXPECT_EQ(dump.pointData.at("temperature"), temperature);
  EXPECT_EQ(dump.cellData.at("region"), asDoubles(mesh.cells.group));
}

// Every kind through VTK's own reader and interpolation: each node where
// VTK's map of its parametric coordinates puts it, no cell of negative
// volume in ParaView's cell size (VTK numbers wedges the other way round
// from gmsh), and inside each cell a
// linear and a quadratic field as VTK interpolates them (the 19-node
// pyramid's extra nodes carry the 14-node cell's values; VTK's 13-node
// pyramid spans the quadratics only in part, so the quadratic is checked
// on the other second-order cells, all undistorted here).
TEST(VtuWriter, EveryKindThroughVtksReader) {
  if (std::string(VTK_PYTHON_EXE).empty()) GTEST_SKIP() << "no Python with VTK (python3-vtk9 or pvpython)";
  const Mesh mesh = everyKindMesh();
  const auto linear = [](const double* x) { return 1 + 2 * x[0] - 3 * x[1] + 0.5 * x[2]; };
  const auto quadratic = [](const double* x) {
    return x[0] * x[0] + x[1] * x[1] - 2 * x[2] * x[2] + x[0] * x[1] - 3 * x[1] * x[2] + x[2];
  };
  std::vector<double> lin(mesh.nodeCount()), quad(mesh.nodeCount());
  for (std::size_t i = 0; i < mesh.nodeCount(); ++i) {
    lin[i] = linear(mesh.point(i));
    quad[i] = quadratic(mesh.point(i));
  }
  const std::string path = freshFolder() + "/kinds.vtu";
  writeVtu(path, mesh, {{"linear", 1, lin.data()}, {"quadratic", 1, quad.data()}}, {});
  const CommandResult r = runCommand(std::string(VTK_PYTHON_EXE) + " " OUTPUT_TEST_DIR "/vtk_cells.py '" + path +
                                     "' 'linear=1+2*x-3*y+0.5*z' 'quadratic=x*x+y*y-2*z*z+x*y-3*y*z+z'");
  ASSERT_EQ(r.status, 0) << r.out;
  std::istringstream lines(r.out);
  std::size_t cell = 0;
  for (std::string line; std::getline(lines, line); ++cell) {
    ASSERT_LT(cell, kindCases().size());
    const KindCase& c = kindCases()[cell];
    const ElementKind& kind = *findElementKind(c.code);
    SCOPED_TRACE(kind.label);
    std::istringstream in(line);
    std::string word;
    int type = 0, det = 0;
    double nodeError = 0, linearError = 0, quadraticError = 0;
    in >> word >> type >> nodeError >> det >> linearError >> quadraticError;
    EXPECT_EQ(type, kind.vtkType);
    EXPECT_LT(nodeError, 1e-12);
    // VTK's size filter measures the 18-node wedge by another rule (it
    // gives the wedge of VTK's own parametric coordinates, which it calls
    // inverted as a 6- or 15-node wedge, a positive volume), so its sign
    // says nothing there; the 18-node wedge numbers its corners as those.
    if (c.code != 13) {
      EXPECT_EQ(det, 1);
    }
    EXPECT_LT(linearError, 1e-12);
    const bool spansQuadratics = kind.order == 2 && c.code != 19;
    if (spansQuadratics) {
      EXPECT_LT(quadraticError, 1e-9);  // values up to about 4000
    }
  }
  EXPECT_EQ(cell, kindCases().size());
}

TEST(VtuWriter, PointAndCellDataReadBackExactly) {
  if (!pythonHasMeshio()) GTEST_SKIP() << PYTHON_EXE " has no meshio";
  Mesh mesh = triangleGrid(3);
  for (std::size_t e = 0; e < mesh.cells.size(); ++e) mesh.cells.group[e] = e < 6 ? 4 : 7;
  const std::vector<double> temperature = ramp(mesh.nodeCount(), 300.0, 1.0 / 3.0);
  const std::vector<double> gradient = ramp(3 * mesh.nodeCount(), -1.0, 0.7);
  const std::vector<double> flux = ramp(3 * mesh.cells.size(), 1e-300, 1e5);
  const std::string path = freshFolder() + "/grid.vtu";
  writeVtu(path, mesh, {{"temperature", 1, temperature.data()}, {"gradient", 3, gradient.data()}},
           {{"heat_flux", 3, flux.data()}});

  const MeshioDump dump = readWithMeshio("vtu", path);
  EXPECT_EQ(dump.points, mesh.xyz);
  ASSERT_EQ(dump.cells.size(), 1u);
  EXPECT_EQ(dump.cells[0].first, "triangle");
  EXPECT_EQ(dump.cells[0].second, std::vector<std::int64_t>(mesh.cells.nodes.begin(), mesh.cells.nodes.end()));
  EXPECT_EQ(dump.pointData.at("temperature"), temperature);
  EXPECT_EQ(dump.pointData.at("gradient"), gradient);
  EXPECT_EQ(dump.cellData.at("region"), asDoubles(mesh.cells.group));
  EXPECT_EQ(dump.cellData.at("heat_flux"), flux);
}

TEST(VtuWriter, BytesDoNotDependOnTheThreadCount) {
  const Mesh mesh = triangleGrid(300);
  const std::vector<double> temperature = ramp(mesh.nodeCount(), 0.0, 1e-3);
  const std::vector<double> flux = ramp(3 * mesh.cells.size(), 5.0, -1e-4);
  const std::string folder = freshFolder();
  const int threads = omp_get_max_threads();
  std::vector<std::string> files;
  for (const int n : {1, 3, 8}) {
    omp_set_num_threads(n);
    files.push_back(folder + "/threads" + std::to_string(n) + ".vtu");
    writeVtu(files.back(), mesh, {{"temperature", 1, temperature.data()}}, {{"heat_flux", 3, flux.data()}});
  }
  omp_set_num_threads(threads);
  const std::string first = readFile(files[0]);
  EXPECT_GT(first.size(), mesh.cells.nodes.size() * sizeof(std::int64_t));
  for (std::size_t f = 1; f < files.size(); ++f) EXPECT_TRUE(readFile(files[f]) == first) << files[f];
}

TEST(VtuWriter, RejectsWhatItCannotWrite) {
  const std::string folder = freshFolder();
  const std::vector<double> temperature(3, 1.0);
  Mesh hexahedron = triangleGrid(1);
  hexahedron.cells.code[0] = 5;  // no such kind in the element table
  Mesh shortCell = triangleGrid(1);
  shortCell.cells.offset = {0, 2, 6};  // a triangle of two nodes
  const Mesh mesh = triangleGrid(1);

  EXPECT_THROW(writeVtu(folder + "/a.vtu", hexahedron, {}, {}), std::invalid_argument);
  EXPECT_THROW(writeVtu(folder + "/b.vtu", shortCell, {}, {}), std::invalid_argument);
  EXPECT_THROW(writeVtu(folder + "/c.vtu", mesh, {{"temperature", 1, nullptr}}, {}),
               std::invalid_argument);
  try {
    writeVtu(folder + "/missing/d.vtu", mesh, {}, {});
    ADD_FAILURE() << "no error for a missing folder";
  } catch (const InputError& e) {
    EXPECT_EQ(e.file(), folder + "/missing/d.vtu");
  }
}

}  // namespace
}  // namespace thermal
