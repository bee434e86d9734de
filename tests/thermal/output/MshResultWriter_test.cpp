// MshResultWriter read back by gmsh (one view, its time steps and times,
// the values at a node, also from a run still going) and by meshio (node
// tags, physical groups and names, Gmsh node order).

#include "output/MshResultWriter.h"

#include "output/TextFormat.h"
#include "OutputTestUtil.h"

#include <omp.h>

#include <stdexcept>

namespace thermal {
namespace {

using namespace thermal::test;

// One second-order tetrahedron (region 1, "solid") with its four faces as
// second-order triangles (group 2, "walls"); node tags 100, 107, 114, ...
Mesh tetrahedronWithWalls() {
  Mesh mesh;
  mesh.file = "tet10";
  mesh.dim = 3;
  // Gmsh order: corners, then edges 0-1, 1-2, 2-0, 3-0, 3-2, 3-1.
  const double gmshNodes[10][3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0},   {0, 0, 2}, {1, 0, 0},
                                   {1, 1, 0}, {0, 1, 0}, {0, 0, 1},   {0, 1, 1}, {1, 0, 1}};
  for (int i = 0; i < 10; ++i)
    addNode(mesh, 100 + 7 * i, gmshNodes[i][0] + 0.5, gmshNodes[i][1], gmshNodes[i][2]);
  addElement(mesh.cells, 11, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  addElement(mesh.pieces, 9, 2, {0, 2, 1, 6, 5, 4});
  addElement(mesh.pieces, 9, 2, {0, 1, 3, 4, 9, 7});
  addElement(mesh.pieces, 9, 2, {0, 3, 2, 7, 8, 6});
  addElement(mesh.pieces, 9, 2, {1, 2, 3, 5, 8, 9});
  mesh.groupNames[{3, 1}] = "solid";
  mesh.groupNames[{2, 2}] = "walls";
  return mesh;
}

std::vector<double> temperatureAtStep(int step) {
  std::vector<double> t(10);
  for (int i = 0; i < 10; ++i) t[i] = 300.0 + 10.0 * step + 0.125 * i * i;
  return t;
}

struct GmshView {
  int views = 0;
  std::string name;
  int steps = 0;
  std::vector<double> times;
  std::vector<double> probe;  // value at the probe point, per time step
};

// What gmsh reads of a result file, through msh_view.geo.
GmshView openInGmsh(const std::string& msh, const double* point, const std::string& folder) {
  const std::string probeFile = folder + "/probe.pos";
  std::filesystem::remove(probeFile);
  const CommandResult r = runCommand(
      GMSH_EXE " -nopopup -setnumber px " + numberText(point[0]) + " -setnumber py " +
      numberText(point[1]) + " -setnumber pz " + numberText(point[2]) + " -setstring probeFile '" +
      probeFile + "' '" + msh + "' " OUTPUT_TEST_DIR "/msh_view.geo - 2> /dev/null");
  EXPECT_EQ(r.status, 0) << r.out;
  GmshView view;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string what;
    in >> what;
    if (what == "views") in >> view.views;
    if (what == "name") in >> view.name;
    if (what == "steps") in >> view.steps;
    if (what == "time") view.times.emplace_back(), in >> view.times.back();
  }
  // The probe view: SP(x,y,z){v0,v1,...};
  const std::string pos = readFile(probeFile);
  const std::size_t open = pos.find('{', pos.find("SP("));
  if (open != std::string::npos) {
    std::istringstream in(pos.substr(open + 1));
    for (double v; in >> v;) {
      view.probe.push_back(v);
      if (in.peek() == ',') in.get();
    }
  }
  return view;
}

// Both versions: MSH 4.1 (the default) and 2.2.
const MshVersion VERSIONS[] = {MshVersion::V41, MshVersion::V22};
std::string versionName(MshVersion v) { return v == MshVersion::V41 ? "MSH 4.1" : "MSH 2.2"; }

TEST(MshResultWriter, GmshOpensOneViewWithEveryStepWritten) {
  if (std::string(GMSH_EXE).empty()) GTEST_SKIP() << "no gmsh";
  for (const MshVersion version : VERSIONS) {
    SCOPED_TRACE(versionName(version));
    const std::string folder = freshFolder();
    const Mesh mesh = tetrahedronWithWalls();
    const double* node9 = mesh.point(9);
    const std::vector<double> times{0.0, 0.1, 1.0 / 3.0};
    for (int s = 0; s < 3; ++s) {
      MshResultWriter writer(folder + "/run", mesh, version);
      ASSERT_EQ(writer.path(), folder + "/run.msh");
      for (int k = 0; k <= s; ++k) writer.addStep(times[k], temperatureAtStep(k));
      // under its name only when finished: the earlier file stays whole till then
      if (s > 0) {
        EXPECT_EQ(openInGmsh(writer.path(), node9, folder).steps, s);
      }
      writer.finish();
      const GmshView view = openInGmsh(writer.path(), node9, folder);
      EXPECT_EQ(view.views, 1);
      EXPECT_EQ(view.name, "temperature");
      EXPECT_EQ(view.steps, s + 1);
      EXPECT_EQ(view.times, std::vector<double>(times.begin(), times.begin() + s + 1));
      ASSERT_EQ(view.probe.size(), static_cast<std::size_t>(s + 1));
      for (int k = 0; k <= s; ++k) EXPECT_NEAR(view.probe[k], temperatureAtStep(k)[9], 1e-9) << "step " << k;
    }
  }
}

TEST(MshResultWriter, MeshReadsBackWithTagsGroupsAndGmshNodeOrder) {
  if (!pythonHasMeshio()) GTEST_SKIP() << PYTHON_EXE " has no meshio";
  for (const MshVersion version : VERSIONS) {
    SCOPED_TRACE(versionName(version));
    const std::string folder = freshFolder();
    const Mesh mesh = tetrahedronWithWalls();
    {
      MshResultWriter writer(folder + "/tet", mesh, version);
      writer.addStep(0.0, temperatureAtStep(0));
      writer.addStep(1.0, temperatureAtStep(1));
    }
    const MeshioDump dump = readWithMeshio("msh", folder + "/tet.msh");
    EXPECT_EQ(dump.points, mesh.xyz);
    EXPECT_EQ(dump.cellTypes(), (std::vector<std::string>{"tetra10", "triangle6"}));
    EXPECT_EQ(expectVtkNodeOrder(dump), 5);  // meshio turns Gmsh order into VTK order
    EXPECT_EQ(dump.cellData.at("gmsh:physical"), (std::vector<double>{1, 2, 2, 2, 2}));
    EXPECT_EQ(dump.fieldData.at("solid"), (std::vector<double>{1, 3}));
    EXPECT_EQ(dump.fieldData.at("walls"), (std::vector<double>{2, 2}));
    EXPECT_EQ(dump.pointData.at("temperature"), temperatureAtStep(1));
    const std::string text = readFile(folder + "/tet.msh");
    EXPECT_NE(text.find("\n163"), std::string::npos);  // tag of node 9
    EXPECT_EQ(text.compare(0, 20, version == MshVersion::V41 ? "$MeshFormat\n4.1 0 8\n" : "$MeshFormat\n2.2 0 8\n"), 0);
  }
}

TEST(MshResultWriter, BytesDoNotDependOnTheThreadCount) {
  const Mesh mesh = triangleGrid(150);  // more nodes than one formatting block
  std::vector<double> temperature(mesh.nodeCount());
  for (std::size_t i = 0; i < temperature.size(); ++i) temperature[i] = 1.0 / (1.0 + i);
  const std::string folder = freshFolder();
  const int threads = omp_get_max_threads();
  std::vector<std::string> texts;
  for (const int n : {1, 4}) {
    omp_set_num_threads(n);
    {
      MshResultWriter writer(folder + "/t" + std::to_string(n), mesh);
      writer.addStep(0.5, temperature);
    }
    texts.push_back(readFile(folder + "/t" + std::to_string(n) + ".msh"));
  }
  omp_set_num_threads(threads);
  EXPECT_TRUE(texts[0] == texts[1]);
}

TEST(MshResultWriter, RejectsATemperatureOfTheWrongSize) {
  const Mesh mesh = triangleGrid(1);
  MshResultWriter writer(freshFolder() + "/w", mesh);
  EXPECT_THROW(writer.addStep(0.0, std::vector<double>(mesh.nodeCount() + 1)), std::invalid_argument);
  EXPECT_EQ(writer.stepCount(), 0);
}

}  // namespace
}  // namespace thermal
