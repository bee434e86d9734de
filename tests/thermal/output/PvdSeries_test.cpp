// PvdSeries read back by meshio through the .pvd: each step's time as
// written, its .vtu named relative to the collection's folder, the
// collection valid after every step.

#include "output/PvdSeries.h"

#include "OutputTestUtil.h"

#include <filesystem>
#include <sstream>

namespace thermal {
namespace {

using namespace thermal::test;

struct DataSet {
  double time;
  std::string file;
  std::vector<double> temperature;
};

// The data sets of a collection, each .vtu read by meshio.
std::vector<DataSet> readCollection(const std::string& pvd) {
  const CommandResult r =
      runCommand(PYTHON_EXE " " OUTPUT_TEST_DIR "/read_results.py pvd '" + pvd + "'");
  EXPECT_EQ(r.status, 0) << "could not read " << pvd;
  std::vector<DataSet> sets;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string what;
    DataSet s;
    in >> what >> s.time >> s.file;
    for (double v; in >> v;) s.temperature.push_back(v);
    sets.push_back(s);
  }
  return sets;
}

TEST(PvdSeries, ListsEveryStepWithItsTimeAndFile) {
  if (!pythonHasMeshio()) GTEST_SKIP() << PYTHON_EXE " has no meshio";
  const std::string folder = freshFolder();
  const Mesh mesh = triangleGrid(2);
  PvdSeries series(folder + "/run");
  EXPECT_FALSE(std::filesystem::exists(series.pvdPath())) << "an earlier series is replaced before a step is done";

  struct Step {
    int step;
    double time;
  };
  const std::vector<Step> steps{{0, 0.0}, {5, 0.1}, {10, 1.0 / 3.0}, {1234567, 2e9 + 0.5}};
  const std::vector<std::string> files{"run_000000.vtu", "run_000005.vtu", "run_000010.vtu",
                                       "run_1234567.vtu"};
  for (std::size_t s = 0; s < steps.size(); ++s) {
    std::vector<double> temperature(mesh.nodeCount());
    for (std::size_t i = 0; i < temperature.size(); ++i) temperature[i] = 20.0 + 0.5 * s + 0.01 * i;
    series.addStep(steps[s].step, steps[s].time, mesh, {{"temperature", 1, temperature.data()}}, {});

    const std::vector<DataSet> sets = readCollection(series.pvdPath());
    ASSERT_EQ(sets.size(), s + 1);
    EXPECT_EQ(sets[s].time, steps[s].time);
    EXPECT_EQ(sets[s].file, files[s]);
    EXPECT_EQ(sets[s].temperature, temperature);
    EXPECT_EQ(series.vtuPath(steps[s].step), folder + "/" + files[s]);
  }
  EXPECT_FALSE(std::filesystem::exists(series.pvdPath() + ".tmp"));
}

TEST(PvdSeries, AStepWrittenAgainReplacesItsEntry) {
  const std::string folder = freshFolder();
  const Mesh mesh = triangleGrid(1);
  const std::vector<double> temperature(mesh.nodeCount(), 1.0);
  PvdSeries series(folder + "/again");
  series.addStep(0, 0.0, mesh, {{"temperature", 1, temperature.data()}}, {});
  series.addStep(1, 0.5, mesh, {{"temperature", 1, temperature.data()}}, {});
  series.addStep(1, 0.25, mesh, {{"temperature", 1, temperature.data()}}, {});
  EXPECT_EQ(readFile(series.pvdPath()),
            "<?xml version=\"1.0\"?>\n"
            "<VTKFile type=\"Collection\" version=\"0.1\" byte_order=\"LittleEndian\">\n"
            "  <Collection>\n"
            "    <DataSet timestep=\"0\" group=\"\" part=\"0\" file=\"again_000000.vtu\"/>\n"
            "    <DataSet timestep=\"0.25\" group=\"\" part=\"0\" file=\"again_000001.vtu\"/>\n"
            "  </Collection>\n"
            "</VTKFile>\n");
}

}  // namespace
}  // namespace thermal
