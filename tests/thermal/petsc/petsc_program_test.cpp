// thermal --backend petsc run as a user runs it, under a real mpirun, on
// meshes made by gmsh, its results read back with meshio and VTK and
// compared node by node with the single-process program's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "petsc/mpirun_util.h"

namespace {

namespace fs = std::filesystem;
using thermal_test::ProgramRun;
using thermal_test::runPetsc;
using thermal_test::TempDir;

// Relative tolerance of the comparisons with the single-process field:
// both solves run to --rtol 1e-12, far below it.
constexpr double kFieldTolerance = 1e-8;
const char* const kRtol = "--rtol 1e-12";

// What compare_fields.py reports of a result against a reference.
struct Comparison {
  double relative = -1;  // max |T - T_ref| / max |T_ref|
  long referenceNodes = 0, distinctPoints = 0, missing = -1;
  double spread = -1;  // between copies of one point in different pieces
  long cells = 0, referenceCells = -1;
  double flux = -1;  // max |q - q_ref| / max |q_ref| of the cells' heat flux
  bool read = false;
};

// A .pvtu is also read by VTK's reader where the configure step found a
// Python with VTK (THERMAL_VTK_PYTHON); elsewhere that check is skipped
// with a note.
Comparison compare(const fs::path& result, const std::string& reference) {
  TempDir capture;
  const fs::path out = capture.path() / "out";
  const std::string vtkPython = VTK_PYTHON_EXE;
  if (vtkPython.empty() && result.extension() == ".pvtu")
    std::cerr << "note: " << result.filename().string()
              << " not read by VTK: no Python with VTK (python3-vtk9) nor pvpython (python3-paraview) was found"
                 " when configuring\n";
  const std::string cmd = std::string(PYTHON_EXE) + " '" + thermal_test::sourceDir() + "/petsc/compare_fields.py' '" +
                          result.string() + "' '" + reference + "' '" + vtkPython + "' > '" + out.string() + "' 2>&1";
  Comparison c;
  const int status = std::system(cmd.c_str());
  std::istringstream in(test_util::readFile(out));
  c.read = status == 0 && static_cast<bool>(in >> c.relative >> c.referenceNodes >> c.distinctPoints >> c.missing >>
                                            c.spread >> c.cells >> c.referenceCells >> c.flux);
  if (!c.read) ADD_FAILURE() << cmd << "\n" << test_util::readFile(out);
  return c;
}

// The result holds the reference's field: every node once, the copies of
// a node on a partition boundary equal, every cell once.
void expectSameField(const fs::path& result, const fs::path& reference) {
  SCOPED_TRACE(result.filename().string() + " against " + reference.filename().string());
  const Comparison c = compare(result, reference.string());
  if (!c.read) return;
  EXPECT_LE(c.relative, kFieldTolerance);
  EXPECT_EQ(c.missing, 0);
  EXPECT_EQ(c.distinctPoints, c.referenceNodes);
  EXPECT_EQ(c.spread, 0.0);
  EXPECT_EQ(c.cells, c.referenceCells);
  EXPECT_LE(c.flux, kFieldTolerance);
}

// The heat balance table holds the reference's: the same columns and
// times (to timeTolerance, relative), every heat within kFieldTolerance of
// the largest heat.
void expectSameHeat(const fs::path& result, const fs::path& reference, double timeTolerance = 0.0) {
  SCOPED_TRACE(result.filename().string() + " against " + reference.filename().string());
  ASSERT_EQ(thermal_test::csvHeader(result), thermal_test::csvHeader(reference));
  const auto want = thermal_test::readCsvRows(reference);
  const auto got = thermal_test::readCsvRows(result);
  ASSERT_EQ(got.size(), want.size());
  double largest = 0.0;
  for (const auto& row : want)
    for (std::size_t k = 1; k < row.size(); ++k) largest = std::max(largest, std::abs(row[k]));
  for (std::size_t r = 0; r < want.size(); ++r) {
    ASSERT_EQ(got[r].size(), want[r].size());
    EXPECT_NEAR(got[r][0], want[r][0], timeTolerance * std::abs(want[r][0])) << "time of row " << r;
    for (std::size_t k = 1; k < want[r].size(); ++k)
      EXPECT_NEAR(got[r][k], want[r][k], kFieldTolerance * largest) << "row " << r << ", column " << k;
  }
}

// The .msh result, read with gmsh's API, holds the reference's view: as
// many time steps, the same nodes, the same last field.
void expectSameMsh(const fs::path& result, const fs::path& reference) {
  SCOPED_TRACE(result.filename().string() + " against " + reference.filename().string());
  TempDir capture;
  const fs::path out = capture.path() / "out";
  const std::string cmd = std::string(PYTHON_EXE) + " '" + thermal_test::sourceDir() + "/petsc/compare_msh.py' '" +
                          result.string() + "' '" + reference.string() + "' > '" + out.string() + "' 2>&1";
  const int status = std::system(cmd.c_str());
  std::istringstream in(test_util::readFile(out));
  int steps = 0, refSteps = -1;
  long nodes = 0, refNodes = -1;
  double relative = -1;
  ASSERT_TRUE(status == 0 && (in >> steps >> refSteps >> nodes >> refNodes >> relative)) << cmd << "\n"
                                                                                          << test_util::readFile(out);
  EXPECT_EQ(steps, refSteps);
  EXPECT_EQ(nodes, refNodes);
  EXPECT_LE(relative, kFieldTolerance);
}

std::string fileText(const fs::path& p) { return test_util::readFile(p); }

// How many pieces of a .pvtu hold a point in box (pieces_in_box.py).
int piecesInBox(const fs::path& pvtu, const std::string& box) {
  TempDir capture;
  const fs::path out = capture.path() / "out";
  const std::string cmd = std::string(PYTHON_EXE) + " '" + thermal_test::sourceDir() + "/petsc/pieces_in_box.py' '" +
                          pvtu.string() + "' " + box + " > '" + out.string() + "' 2>&1";
  const int status = std::system(cmd.c_str());
  std::istringstream in(fileText(out));
  int count = -1;
  if (status != 0 || !(in >> count)) ADD_FAILURE() << cmd << "\n" << fileText(out);
  return count;
}

// The model file of a test with its "time = TRANSIENT" line set.
void writeModel(const fs::path& dir, const std::string& model, bool transient) {
  std::string text = fileText(fs::path(thermal_test::sourceDir()) / "petsc" / model);
  text = std::regex_replace(text, std::regex("TRANSIENT"), transient ? "true" : "false");
  thermal_test::writeText(dir, "model.txt", text);
}

// The times a .pvd lists, in order.
std::vector<std::string> pvdTimes(const fs::path& pvd) {
  std::vector<std::string> times;
  const std::string text = fileText(pvd);
  const std::regex entry("timestep=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it)
    times.push_back((*it)[1]);
  return times;
}

void expectSameTimes(const std::vector<std::string>& got, const std::vector<std::string>& want, double tolerance) {
  if (tolerance == 0.0) {
    EXPECT_EQ(got, want);
    return;
  }
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k)
    EXPECT_NEAR(std::stod(got[k]), std::stod(want[k]), tolerance * std::abs(std::stod(want[k]))) << "time " << k;
}

std::string stepName(const std::string& base, int step) {
  char number[16];
  std::snprintf(number, sizeof number, "%06d", step);
  return base + "_" + number;
}

int countLines(const std::string& text, const std::string& start) {
  int n = 0;
  for (const std::string& line : test_util::splitLines(text))
    if (line.compare(0, start.size(), start) == 0) ++n;
  return n;
}

// --- the field of 1, 2 and 3 ranks against the single process ----------------------

struct FieldCase {
  const char* name;
  const char* geo;
  const char* gmsh;   // meshing options
  const char* model;  // model file in this folder, TRANSIENT to be set
  bool transient;
  int lastStep;
  // adaptive steps: the times follow the error estimate, which the
  // processes' solves give to round-off (fixed steps: the same times)
  double timeTolerance = 0.0;
  // a box around a cavity's faces ("xmin xmax ymin ymax zmin zmax"): on
  // three ranks they lie in more than one piece
  const char* cavityBox = nullptr;
  // contact: the two copies of an interface node lie at one point, which
  // the .vtu comparison matches by place; the .msh matches them by tag
  bool copiesAtOnePoint = false;
};

std::ostream& operator<<(std::ostream& os, const FieldCase& c) { return os << c.name; }

class SameField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(SameField, OneTwoAndThreeRanksGiveTheSingleProcessField) {
  const FieldCase& c = GetParam();
  TempDir dir;
  thermal_test::makeMesh(dir.path(), std::string("petsc/") + c.geo, c.gmsh, "mesh.msh");
  writeModel(dir.path(), c.model, c.transient);
  const std::string args = std::string(" -q --format vtu,msh ") + kRtol;
  const ProgramRun serial = thermal_test::runThermal(dir.path(), "mesh.msh -o serial" + args);
  ASSERT_EQ(serial.status, 0) << serial.err;
  for (int ranks = 1; ranks <= 3; ++ranks) {
    SCOPED_TRACE(std::to_string(ranks) + " ranks");
    const std::string base = "np" + std::to_string(ranks);
    const ProgramRun run = runPetsc(dir.path(), ranks, "mesh.msh -o " + base + args);
    ASSERT_EQ(run.status, 0) << run.err;
    expectSameHeat(dir.path() / (base + "_heat.csv"), dir.path() / "serial_heat.csv", c.timeTolerance);
    expectSameMsh(dir.path() / (base + ".msh"), dir.path() / "serial.msh");
    if (c.cavityBox && ranks == 3) {
      const fs::path first = dir.path() / (c.transient ? stepName(base, 1) + ".pvtu" : base + ".pvtu");
      EXPECT_GE(piecesInBox(first, c.cavityBox), 2) << "the cavity's faces on one rank only";
    }
    if (c.copiesAtOnePoint) continue;
    if (!c.transient) {
      expectSameField(dir.path() / (base + ".pvtu"), dir.path() / "serial.vtu");
      continue;
    }
    expectSameTimes(pvdTimes(dir.path() / (base + ".pvd")), pvdTimes(dir.path() / "serial.pvd"), c.timeTolerance);
    for (const int step : {1, c.lastStep})
      expectSameField(dir.path() / (stepName(base, step) + ".pvtu"), dir.path() / (stepName("serial", step) + ".vtu"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Problems, SameField,
    ::testing::Values(FieldCase{"plate_P1_steady", "plate.geo", "-2 -setnumber h 0.1", "plate_model.txt", false, 0},
                      FieldCase{"plate_P2_steady", "plate.geo", "-2 -order 2 -setnumber h 0.15", "plate_model.txt", false, 0},
                      FieldCase{"plate_P1_transient", "plate.geo", "-2 -setnumber h 0.1", "plate_model.txt", true, 4},
                      FieldCase{"plate_P2_transient", "plate.geo", "-2 -order 2 -setnumber h 0.15", "plate_model.txt", true, 4},
                      FieldCase{"plate_P1_output_times", "plate.geo", "-2 -setnumber h 0.1", "plate_times_model.txt", true, 7},
                      FieldCase{"box_P1_steady", "box.geo", "-3 -setnumber h 0.2", "box_model.txt", false, 0},
                      FieldCase{"box_P2_steady", "box.geo", "-3 -order 2 -setnumber h 0.35", "box_model.txt", false, 0},
                      FieldCase{"box_P1_transient", "box.geo", "-3 -setnumber h 0.2", "box_model.txt", true, 3},
                      FieldCase{"box_P2_transient", "box.geo", "-3 -order 2 -setnumber h 0.35", "box_model.txt", true, 3},
                      FieldCase{"plate_P1_nonlinear_steady", "plate.geo", "-2 -setnumber h 0.1", "plate_nonlinear_model.txt", false, 0},
                      FieldCase{"plate_P2_nonlinear_transient", "plate.geo", "-2 -order 2 -setnumber h 0.15", "plate_nonlinear_model.txt", true, 4},
                      FieldCase{"box_P1_nonlinear_transient", "box.geo", "-3 -setnumber h 0.2", "box_nonlinear_model.txt", true, 3},
                      FieldCase{"box_P2_nonlinear_steady", "box.geo", "-3 -order 2 -setnumber h 0.35", "box_nonlinear_model.txt", false, 0},
                      FieldCase{"plate_P1_phase_change_transient", "plate.geo", "-2 -setnumber h 0.1", "plate_phase_model.txt", true, 4},
                      // a point load of two nodes, in the plate's two materials
                      FieldCase{"plate_P1_point_steady", "plate.geo", "-2 -setnumber h 0.1 -setnumber heaters 1", "plate_point_model.txt", false, 0},
                      FieldCase{"plate_P2_point_transient", "plate.geo", "-2 -order 2 -setnumber h 0.15 -setnumber heaters 1", "plate_point_model.txt", true, 3},
                      FieldCase{"plate_P2_adaptive", "plate.geo", "-2 -order 2 -setnumber h 0.15", "plate_adaptive_model.txt", true, 28, 1e-8},
                      FieldCase{"plate_P1_features_steady", "plate.geo", "-2 -setnumber h 0.1", "plate_features_model.txt", false, 0},
                      FieldCase{"plate_P2_features_transient", "plate.geo", "-2 -order 2 -setnumber h 0.15", "plate_features_model.txt", true, 3},
                      // hexahedra, prisms, pyramids and tetrahedra in one mesh; 27-node hexahedra
                      // (compare_fields.py also reads with meshio, which drops the 19-node pyramid)
                      FieldCase{"solid_P1_steady", "../assembly/meshes/solid.geo", "-3 -setnumber part 3", "solid_model.txt", false, 0},
                      FieldCase{"solid_hex27_transient", "../assembly/meshes/solid.geo", "-3 -order 2 -setnumber part 1", "solid_model.txt", true, 3},
                      // radiation between surfaces: open cavities with an emissivity of T in 2-D and
                      // 3-D, a closed one joining two bodies
                      FieldCase{"channel_P1_cavity_steady", "../../../examples/radiating-channel/channel.geo", "-2", "channel_cavity_model.txt", false, 0, 0.0, "0.01 0.09 0.01 0.1 0 0"},
                      FieldCase{"channel_P2_cavity_transient", "../../../examples/radiating-channel/channel.geo", "-2 -order 2", "channel_cavity_model.txt", true, 3, 0.0, "0.01 0.09 0.01 0.1 0 0"},
                      FieldCase{"corner_P1_cavity_steady", "../radiation/corner.geo", "-3", "corner_cavity_model.txt", false, 0, 0.0, "1 1 0 1 1 2"},
                      FieldCase{"corner_P2_cavity_transient", "../radiation/corner.geo", "-3 -order 2", "corner_cavity_model.txt", true, 3, 0.0, "1 1 0 1 1 2"},
                      FieldCase{"circles_P1_cavity_transient", "../radiation/circles.geo", "-2", "circles_cavity_model.txt", true, 3},
                      // contact conductance: the interface's nodes split on rank 0's whole mesh, a face
                      // pair on the processes of both its sides (the slabs meet where the cells are cut)
                      FieldCase{"slabs_P1_contact_steady", "../verification/slabs.geo", "-2 -setnumber h 0.1", "slabs_contact_model.txt", false, 0, 0.0, nullptr, true},
                      FieldCase{"slabs_P2_contact_transient", "../verification/slabs.geo", "-2 -order 2 -setnumber h 0.15", "slabs_contact_model.txt", true, 3, 0.0, nullptr, true},
                      FieldCase{"slabs_3D_contact_transient", "../verification/slabs.geo", "-3 -setnumber dim 3 -setnumber h 0.25", "slabs_contact_model.txt", true, 3, 0.0, nullptr, true},
                      FieldCase{"slabs_3D_hex_contact_steady", "../verification/slabs.geo", "-3 -setnumber dim 3 -setnumber h 0.25 -setnumber quad 1", "slabs_contact_model.txt", false, 0, 0.0, nullptr, true},
                      // periodic conditions: a class owned whole by one process, its pairs across processes
                      FieldCase{"cell_P1_periodic_steady", "../periodic/periodic_cell.geo", "-2 -setnumber n 6", "periodic_model.txt", false, 0},
                      FieldCase{"cell_P2_periodic_transient", "../periodic/periodic_cell.geo", "-2 -order 2 -setnumber n 4", "periodic_model.txt", true, 3},
                      FieldCase{"box_doubly_periodic_steady", "../periodic/periodic_box.geo", "-3 -setnumber h 0.3", "periodic_model.txt", false, 0},
                      // (h 0.45: at 0.5 the array offsets of one piece meet meshio's renumbering of raw
                      // appended data, which then reads the wrong array)
                      FieldCase{"box_P2_doubly_periodic_transient", "../periodic/periodic_box.geo", "-3 -order 2 -setnumber h 0.45", "periodic_model.txt", true, 3}),
    [](const ::testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

// The log's line of each enclosure (faces, rays, the raw row deficit, the
// stored factors; not the time) is the single process's on three ranks:
// the rows the ranks compute and gather are the single process's.
TEST(CavityReport, EachEnclosuresLineIsTheSingleProcesses) {
  const struct {
    const char* geo;
    const char* gmsh;
    const char* model;
  } cases[] = {{"../../../examples/radiating-channel/channel.geo", "-2", "channel_cavity_model.txt"},
               {"../radiation/corner.geo", "-3", "corner_cavity_model.txt"}};
  const std::regex time(" in [-+.eE0-9]+ s");
  const auto reportOf = [&](const std::string& log) {
    std::vector<std::string> lines;
    for (const std::string& line : test_util::splitLines(log))
      if (line.rfind("cavity ", 0) == 0) lines.push_back(std::regex_replace(line, time, ""));
    return lines;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.geo);
    TempDir dir;
    thermal_test::makeMesh(dir.path(), std::string("petsc/") + c.geo, c.gmsh, "mesh.msh");
    writeModel(dir.path(), c.model, false);
    const ProgramRun serial = thermal_test::runThermal(dir.path(), "-v 3 mesh.msh -o serial");
    ASSERT_EQ(serial.status, 0) << serial.err;
    const ProgramRun run = runPetsc(dir.path(), 3, "-v 3 mesh.msh -o np3");
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(reportOf(serial.out).size(), 1u) << serial.out;
    EXPECT_EQ(reportOf(run.out), reportOf(serial.out)) << run.out;
  }
}

// --- exact solutions ----------------------------------------------------------------

struct ExactCase {
  const char* name;
  const char* gmsh;
  const char* model;
  const char* exact;  // numpy expression of x
};

TEST(ExactField, RodsOnThreeRanksHoldTheExactSolutionAtEveryNode) {
  const ExactCase cases[] = {
      {"linear rod, P1", "-1", "dirichletGrps = a b\ndirichletVals = 1 5\n", "1+2*x"},
      {"rod with a uniform source, P2", "-1 -order 2",
       "dirichletGrps = a b\ndirichletVals = 0 0\nsourceGrps = rod\nsourceVals = 8\nconductivity = 2\n", "2*x*(2-x)"},
  };
  for (const ExactCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    thermal_test::makeMesh(dir.path(), "petsc/rod.geo", c.gmsh, "rod.msh");
    thermal_test::writeText(dir.path(), "model.txt", c.model);
    const ProgramRun run = runPetsc(dir.path(), 3, std::string("rod.msh -q ") + kRtol);
    ASSERT_EQ(run.status, 0) << run.err;
    const Comparison e = compare(dir.path() / "rod.pvtu", std::string("=") + c.exact);
    EXPECT_LE(e.relative, 1e-10);
    EXPECT_EQ(e.distinctPoints, e.referenceNodes);
  }
}

// --- gmsh's partitioned files ---------------------------------------------------------

struct TwinCase {
  const char* name;
  const char* geo;
  const char* gmsh;
  const char* model;
};

TEST(PartitionedMesh, AGmshPartitionedFileGivesTheFieldOfItsUnpartitionedTwin) {
  const TwinCase cases[] = {
      {"plate P2", "plate.geo", "-2 -order 2 -setnumber h 0.15", "plate_model.txt"},
      {"box P1", "box.geo", "-3 -setnumber h 0.2", "box_model.txt"},
  };
  for (const TwinCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    thermal_test::makeMesh(dir.path(), std::string("petsc/") + c.geo, c.gmsh, "twin.msh");
    for (const std::string options : {"-part 3", "-part 4 -bin"}) {
      const std::string name = options == "-part 3" ? "part3.msh" : "part4b.msh";
      const std::string cmd = std::string(GMSH_EXE) + " '" + (dir.path() / "twin.msh").string() + "' " + options +
                              " -save -o '" + (dir.path() / name).string() + "' > /dev/null 2>&1";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    writeModel(dir.path(), c.model, false);
    ASSERT_EQ(thermal_test::runThermal(dir.path(), std::string("twin.msh -o twin -q ") + kRtol).status, 0);
    // as many ranks as partitions, fewer, and more (one rank reads nothing)
    const std::pair<const char*, int> runs[] = {{"part3.msh", 3}, {"part4b.msh", 2}, {"part3.msh", 4}, {"part4b.msh", 1}};
    for (const auto& [file, ranks] : runs) {
      SCOPED_TRACE(std::string(file) + " on " + std::to_string(ranks) + " ranks");
      const ProgramRun run = runPetsc(dir.path(), ranks, std::string(file) + " -o out -v 2 " + kRtol);
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_NE(run.out.find("the file's"), std::string::npos) << run.out;
      expectSameField(dir.path() / "out.pvtu", dir.path() / "twin.vtu");
    }
  }
}

// A periodic model on a partitioned file: rank 0 reads every partition
// (and the pairs) to tie the classes, as the single process does.
TEST(PartitionedMesh, APeriodicPartitionedFileGivesTheFieldOfItsUnpartitionedTwin) {
  TempDir dir;
  thermal_test::makeMesh(dir.path(), "periodic/periodic_cell.geo", "-2 -setnumber n 6", "twin.msh");
  for (const std::string options : {"-part 3", "-part 2 -bin"}) {
    const std::string name = options == "-part 3" ? "part3.msh" : "part2b.msh";
    const std::string cmd = std::string(GMSH_EXE) + " '" + (dir.path() / "twin.msh").string() + "' " + options +
                            " -save -o '" + (dir.path() / name).string() + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  writeModel(dir.path(), "periodic_model.txt", false);
  ASSERT_EQ(thermal_test::runThermal(dir.path(), std::string("twin.msh -o twin -q ") + kRtol).status, 0);
  const ProgramRun serial = thermal_test::runThermal(dir.path(), std::string("part3.msh -o serial -q ") + kRtol);
  ASSERT_EQ(serial.status, 0) << serial.err;
  expectSameField(dir.path() / "serial.vtu", dir.path() / "twin.vtu");
  const std::pair<const char*, int> runs[] = {{"part3.msh", 3}, {"part2b.msh", 2}, {"part3.msh", 1}};
  for (const auto& [file, ranks] : runs) {
    SCOPED_TRACE(std::string(file) + " on " + std::to_string(ranks) + " ranks");
    const ProgramRun run = runPetsc(dir.path(), ranks, std::string(file) + " -o out -v 2 " + kRtol);
    ASSERT_EQ(run.status, 0) << run.err;
    if (ranks > 1) {
      EXPECT_NE(run.out.find("read on rank 0 to tie the periodic nodes"), std::string::npos) << run.out;
    }
    expectSameField(dir.path() / "out.pvtu", dir.path() / "twin.vtu");
    expectSameHeat(dir.path() / "out_heat.csv", dir.path() / "twin_heat.csv");
  }
}

// --- probes, log, PETSc options ------------------------------------------------------

TEST(Probes, ThreeRanksWriteTheSingleProcessProbeTable) {
  TempDir dir;
  thermal_test::makeMesh(dir.path(), "petsc/plate.geo", "-2 -order 2 -setnumber h 0.15", "plate.msh");
  writeModel(dir.path(), "plate_model.txt", true);
  const std::string probes = " --probe 0.5,0.5,0 --probe 1.5,0.25,0 --probe 2,1,0 ";
  ASSERT_EQ(thermal_test::runThermal(dir.path(), "plate.msh -o serial -q" + probes + kRtol).status, 0);
  const ProgramRun run = runPetsc(dir.path(), 3, "plate.msh -o par -v 2" + probes + kRtol);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(countLines(run.out, "  probes at t = "), 5) << run.out;
  EXPECT_EQ(thermal_test::csvHeader(dir.path() / "par_probes.csv"), thermal_test::csvHeader(dir.path() / "serial_probes.csv"));
  const auto want = thermal_test::readCsvRows(dir.path() / "serial_probes.csv");
  const auto got = thermal_test::readCsvRows(dir.path() / "par_probes.csv");
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t r = 0; r < want.size(); ++r) {
    ASSERT_EQ(got[r].size(), want[r].size());
    EXPECT_EQ(got[r][0], want[r][0]) << "time of row " << r;
    for (std::size_t k = 1; k < want[r].size(); ++k)
      EXPECT_NEAR(got[r][k], want[r][k], kFieldTolerance * std::abs(want[r][k])) << "row " << r << ", probe " << k;
  }
}

class PlateRun : public ::testing::Test {
protected:
  void SetUp() override {
    thermal_test::makeMesh(dir_.path(), "petsc/plate.geo", "-2 -setnumber h 0.1", "plate.msh");
    writeModel(dir_.path(), "plate_model.txt", false);
    ASSERT_EQ(thermal_test::runThermal(dir_.path(), std::string("plate.msh -o serial -q ") + kRtol).status, 0);
  }
  TempDir dir_;
};

TEST_F(PlateRun, RankZeroAloneLogsAndTheLogNamesTheSolver) {
  const ProgramRun run = runPetsc(dir_.path(), 3, std::string("plate.msh -o par -v 2 ") + kRtol);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(countLines(run.out, "thermal "), 1) << run.out;
  EXPECT_EQ(countLines(run.out, "steady solve: "), 1) << run.out;
  EXPECT_EQ(countLines(run.out, "temperature: min "), 1) << run.out;
  EXPECT_NE(run.out.find("3 processes"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("hypre boomeramg"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("wrote par.pvtu"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");
}

TEST_F(PlateRun, TwoRunsWriteTheSameBytesWhateverTheThreadCount) {
  writeModel(dir_.path(), "plate_model.txt", true);
  TempDir other;
  fs::copy_file(dir_.path() / "plate.msh", other.path() / "plate.msh");
  fs::copy_file(dir_.path() / "model.txt", other.path() / "model.txt");
  ASSERT_EQ(runPetsc(dir_.path(), 3, "plate.msh -o par -q -t 1").status, 0);
  ASSERT_EQ(runPetsc(other.path(), 3, "plate.msh -o par -q -t 3").status, 0);
  int files = 0;
  for (const auto& entry : fs::directory_iterator(other.path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("par", 0) != 0) continue;
    ++files;
    EXPECT_EQ(fileText(entry.path()), fileText(dir_.path() / name)) << name;
  }
  EXPECT_EQ(files, 2 + 5 * 4);  // the .pvd, the heat balance, and per output time a .pvtu and 3 pieces
}

TEST_F(PlateRun, SolverChoicesAndPetscOptionsGiveTheSameField) {
  struct Case {
    const char* args;
    const char* logged;  // in the log's first line
  };
  const Case cases[] = {
      {"--solver cg", "(none)"},
      {"--solver jacobi", "(jacobi)"},
      {"-pc_type gamg", "(gamg)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const ProgramRun run = runPetsc(dir_.path(), 2, "plate.msh -o par -v 2 " + std::string(kRtol) + " " + c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(c.logged), std::string::npos) << run.out;
    expectSameField(dir_.path() / "par.pvtu", dir_.path() / "serial.vtu");
  }
}

// The cells split along the Hilbert curve (the default) or by PT-Scotch,
// read in shares or on rank 0: the single process's field each time, and
// the log names the split and its balance: along the curve every rank has
// cells, their counts within one of each other.
TEST_F(PlateRun, CurveAndScotchSplitsGiveTheSingleProcessField) {
  struct Case {
    const char* args;
    const char* logged;
  };
  const Case cases[] = {{"", "read in shares, cells split in parallel by a Hilbert curve; "},
                        {"--partition hilbert --root-read", "read on rank 0, cells split by a Hilbert curve; "},
                        {"--partition scotch", "read in shares, cells split in parallel by ptscotch; "},
                        {"--partition scotch --root-read", "read on rank 0, cells split by ptscotch; "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const ProgramRun run = runPetsc(dir_.path(), 3, "plate.msh -o par -v 2 " + std::string(kRtol) + " " + c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::size_t at = run.out.find(c.logged);
    ASSERT_NE(at, std::string::npos) << run.out;
    long fewest = -1, most = -1;
    ASSERT_EQ(std::sscanf(run.out.c_str() + at + std::strlen(c.logged), "%ld to %ld cells a rank", &fewest, &most), 2)
        << run.out;
    EXPECT_GT(fewest, 0);
    if (std::string(c.logged).find("Hilbert") != std::string::npos) {
      EXPECT_LE(most - fewest, 1) << run.out;
    }
    EXPECT_NE(run.out.find(" halo nodes)"), std::string::npos) << run.out;
    expectSameField(dir_.path() / "par.pvtu", dir_.path() / "serial.vtu");
  }
  const ProgramRun bad = runPetsc(dir_.path(), 2, "plate.msh -o par --partition metis");
  EXPECT_NE(bad.status, 0) << bad.err;
  EXPECT_NE(bad.err.find("--partition: metis not in {hilbert,scotch}"), std::string::npos) << bad.err;
}

// Ranks that mpirun binds to a core each run one thread by default; -t 2
// on them is said to take turns, with mpirun's options that give them room.
TEST_F(PlateRun, RanksBoundToOneCoreRunOneThreadUnlessToldAndThenSayWhy) {
  const auto boundRun = [&](const std::string& args) {
    return thermal_test::mpirun(dir_.path(), "--bind-to core " + thermal_test::petscRanks(2, "plate.msh -o par " + args));
  };
  const ProgramRun bound = boundRun("-v 2");
  ASSERT_EQ(bound.status, 0) << bound.err;
  EXPECT_NE(bound.out.find("2 processes"), std::string::npos) << bound.out;
  EXPECT_NE(bound.out.find("1 thread each"), std::string::npos) << bound.out;
  const ProgramRun told = boundRun("-t 2 -v 1");
  ASSERT_EQ(told.status, 0) << told.err;
  EXPECT_NE(told.err.find("take turns (mpirun binds each process to 1 core: add --bind-to none, or --map-by slot:PE=2)"),
            std::string::npos)
      << told.err;
}

TEST_F(PlateRun, PetscMonitorOptionsReachPetsc) {
  const ProgramRun run = runPetsc(dir_.path(), 2, "plate.msh -o par -q -ksp_monitor");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_GT(countLines(run.out, "  0 KSP Residual norm"), 0) << run.out;
}

// --- restarts ------------------------------------------------------------------------

// The files whose names start with prefix in dir, by name.
std::vector<std::string> filesStartingWith(const fs::path& dir, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Three steps, then a restart from their .msh for three more, writes the
// pieces of six straight steps bit for bit on as many processes (and the
// straight run's heat rows); a restart from the single process's series
// holds the single process's restart.
TEST(Restart, ARestartOnTheSameProcessesGivesTheStraightRunsBits) {
  TempDir dir;
  thermal_test::makeMesh(dir.path(), "petsc/plate.geo", "-2 -order 2 -setnumber h 0.15", "plate.msh");
  writeModel(dir.path(), "plate_model.txt", true);
  const std::string model = fileText(dir.path() / "model.txt");
  // (initialField is found from the model file's folder)
  const auto withSteps = [&](const fs::path& in, const std::string& name, const std::string& lines) {
    thermal_test::writeText(in, name, std::regex_replace(model, std::regex("steps = 4"), lines));
  };
  withSteps(dir.path(), "straight.txt", "steps = 6");
  withSteps(dir.path(), "first.txt", "steps = 3");
  withSteps(dir.path(), "again_serial.txt", "steps = 3\ninitialField = serial_first.pvd");
  const std::string args = std::string(" -q --format vtu,msh ") + kRtol;
  ASSERT_EQ(thermal_test::runThermal(dir.path(), "plate.msh -m first.txt -o serial_first" + args).status, 0);
  ASSERT_EQ(thermal_test::runThermal(dir.path(), "plate.msh -m again_serial.txt -o serial_again" + args).status, 0);
  for (int ranks = 1; ranks <= 3; ++ranks) {
    SCOPED_TRACE(std::to_string(ranks) + " ranks");
    const fs::path straight = dir.path() / ("straight" + std::to_string(ranks));
    const fs::path again = dir.path() / ("again" + std::to_string(ranks));
    fs::create_directories(straight);
    fs::create_directories(again);
    for (const fs::path& d : {straight, again}) fs::copy_file(dir.path() / "plate.msh", d / "plate.msh");
    withSteps(again, "again.txt", "steps = 3\ninitialField = first.msh");
    ASSERT_EQ(runPetsc(straight, ranks, "plate.msh -m ../straight.txt -o run" + args).status, 0);
    ASSERT_EQ(runPetsc(again, ranks, "plate.msh -m ../first.txt -o first" + args).status, 0);
    const ProgramRun run = runPetsc(again, ranks, "plate.msh -m again.txt -o run" + args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> pieces = filesStartingWith(again, "run_000006");
    ASSERT_EQ(pieces.size(), static_cast<std::size_t>(ranks + 1));  // the pieces and the .pvtu
    for (const std::string& name : pieces) EXPECT_EQ(fileText(again / name), fileText(straight / name)) << name;
    const std::vector<std::string> rows = test_util::splitLines(fileText(again / "run_heat.csv"));
    const std::vector<std::string> all = test_util::splitLines(fileText(straight / "run_heat.csv"));
    ASSERT_EQ(rows.size(), 4u);  // the header, steps 4 to 6
    ASSERT_EQ(all.size(), 7u);
    EXPECT_EQ(rows[0], all[0]);
    for (std::size_t r = 1; r < rows.size(); ++r) EXPECT_EQ(rows[r], all[r + 3]) << "row " << r;

    const ProgramRun fromSerial = runPetsc(dir.path(), ranks, "plate.msh -m again_serial.txt -o np" + args);
    ASSERT_EQ(fromSerial.status, 0) << fromSerial.err;
    expectSameField(dir.path() / (stepName("np", 6) + ".pvtu"), dir.path() / (stepName("serial_again", 6) + ".vtu"));
    expectSameHeat(dir.path() / "np_heat.csv", dir.path() / "serial_again_heat.csv");
  }
}

// --- the single process's checks of the input -----------------------------------------

// The lines of thermal in a standard error (mpirun adds its own).
std::vector<std::string> thermalLines(const std::string& err) {
  std::vector<std::string> lines;
  for (const std::string& line : test_util::splitLines(err))
    if (line.rfind("thermal:", 0) == 0) lines.push_back(line);
  return lines;
}

struct CheckCase {
  const char* name;
  const char* geo;    // in tests/thermal
  const char* gmsh;   // meshing options
  const char* part;   // gmsh's partitioning of the mesh, or empty
  const char* model;
  int status;
  const char* line;   // in the standard error of both
};

// A steady run with a body nothing holds fails with the single process's
// line (the body named by its domain groups and lowest node, the other
// free bodies counted); a $Periodic section gets its warning, once.
TEST(SingleProcessChecks, FloatingBodiesAndPeriodicSectionsGiveTheSingleProcessLines) {
  const CheckCase cases[] = {
      {"the second square free", "app/two_squares.geo", "-2 -setnumber h 0.1", "",
       "dirichletGrps = left\ndirichletVals = 1\n", 1, "body of domain group loose"},
      {"nothing on either square", "app/two_squares.geo", "-2 -setnumber h 0.1", "", "heatFluxGrps = right\nheatFluxVals = 1\n",
       1, "(and 1 other body)"},
      {"3-D: convection with h = 0 holds nothing", "app/two_boxes.geo", "-3", "",
       "dirichletGrps = x0\ndirichletVals = 1\nconvectionGrps = x3\nconvectionVals = 0\nconvectionTemps = 20\n", 1,
       "body of domain group loose"},
      {"a $Periodic section", "app/periodic_square.geo", "-2", "", "dirichletGrps = left\ndirichletVals = 1\n", 0,
       "$Periodic section is ignored"},
      {"a $Periodic section in a partitioned file", "app/periodic_square.geo", "-2", "-part 2",
       "dirichletGrps = left\ndirichletVals = 1\n", 0, "$Periodic section is ignored"},
      // the disc inside the ring: radiation between surfaces joins them, or an open cavity holds it
      {"a closed cavity joins the disc to the held ring", "radiation/circles.geo", "-2", "",
       "dirichletGrps = outer\ndirichletVals = 400\ninitialTemp = 400\ncavityGrps = inner outer\ncavityEmissivity = 0.5 0.5\n",
       0, ""},
      {"a cavity of the disc alone joins it to nothing", "radiation/circles.geo", "-2", "",
       "dirichletGrps = outer\ndirichletVals = 400\ncavityGrps = inner\ncavityEmissivity = 0.5\n", 1,
       "body of domain group bodies"},
      {"an open cavity holds the disc", "radiation/circles.geo", "-2", "",
       "dirichletGrps = outer\ndirichletVals = 400\ninitialTemp = 400\ncavityGrps = inner\ncavityEmissivity = 0.5\n"
       "cavityAmbient = 300\n", 0, ""},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    thermal_test::makeMesh(dir.path(), c.geo, c.gmsh, "mesh.msh");
    if (*c.part) {
      const std::string cmd = std::string(GMSH_EXE) + " '" + (dir.path() / "mesh.msh").string() + "' " + c.part +
                              " -save -o '" + (dir.path() / "part.msh").string() + "' > /dev/null 2>&1";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    thermal_test::writeText(dir.path(), "model.txt", c.model);
    const std::string mesh = *c.part ? "part.msh" : "mesh.msh";
    const ProgramRun serial = thermal_test::runThermal(dir.path(), mesh + " -o serial");
    ASSERT_EQ(serial.status, c.status) << serial.err;
    ASSERT_NE(serial.err.find(c.line), std::string::npos) << serial.err;
    for (int ranks = 1; ranks <= 3; ++ranks) {
      SCOPED_TRACE(std::to_string(ranks) + " ranks");
      const ProgramRun run = runPetsc(dir.path(), ranks, mesh + " -o np");
      EXPECT_EQ(run.status, c.status) << run.err;
      EXPECT_EQ(thermalLines(run.err), thermalLines(serial.err));
    }
  }
}

// Bad input of radiation between surfaces, some of it found by the rank
// that decides a face: every rank ends with the single process's line.
TEST(SingleProcessChecks, CavityBadInputGivesTheSingleProcessLine) {
  const struct {
    const char* mesh;  // in radiation/
    const char* model;
  } cases[] = {
      {"circles.msh", "dirichletGrps = inner outer\ndirichletVals = 1000 400\ncavityGrps = inner outer\ncavityEmissivity = 1.5 0.3\n"},
      {"circles.msh", "dirichletGrps = inner outer\ndirichletVals = 1000 400\ncavityGrps = inner outer\ncavityEmissivity = 0.5 2-T/1000\n"},
      {"circles.msh", "dirichletGrps = inner outer\ndirichletVals = 1000 400\ncavityGrps = bodies\ncavityEmissivity = 0.5\n"},
      {"interface.msh", "dirichletGrps = left right\ndirichletVals = 1000 400\ncavityGrps = middle\ncavityEmissivity = 0.5\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    TempDir dir;
    fs::copy_file(thermal_test::sourceDir() + "/radiation/" + c.mesh, dir.path() / "mesh.msh");
    thermal_test::writeText(dir.path(), "model.txt", c.model);
    const ProgramRun serial = thermal_test::runThermal(dir.path(), "-q mesh.msh -o serial");
    ASSERT_EQ(serial.status, 1) << serial.err;
    for (const int ranks : {2, 3}) {
      const ProgramRun run = runPetsc(dir.path(), ranks, "-q mesh.msh -o np");
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_EQ(thermalLines(run.err), thermalLines(serial.err)) << run.err;
    }
  }
}

// --- faults ---------------------------------------------------------------------------

struct FaultCase {
  const char* name;
  const char* args;     // after the mesh
  const char* model;    // model.txt, or empty for plate_model.txt
  int status;
  const char* message;  // in the one error line
};

TEST_F(PlateRun, AFailureOnAnyRankEndsEveryRankWithOneMessage) {
  const FaultCase cases[] = {
      {"unknown model key", "", "dirichletGrps = left\ndirichletVals = 1\nconductivty = 3\n", 1, "conductivty"},
      {"probe outside the mesh", "--probe 5,5,0", "", 1, "probe point"},
      {"solve that does not converge", "--rtol 1e-14 -ksp_max_it 2", "", 3, "steady solve: the linear solve stopped"},
      {"no prescribed temperature nor convection", "", "heatFluxGrps = top\nheatFluxVals = 1\n", 1, "not unique"},
      {"viewer", "--view", "", 1, "--view"},
      // rank 0's checks on the whole mesh before it is partitioned
      {"contact group on the outer boundary", "",
       "dirichletGrps = left\ndirichletVals = 1\ncontactGrps = top\ncontactConductance = 5\n", 1,
       "lies on the outer boundary"},
      {"periodic conditions without pairs", "", "dirichletGrps = left\ndirichletVals = 1\nperiodic = true\n", 1,
       "has no $Periodic section"},
      {"Newton's method that does not converge", "",
       "dirichletGrps = left\ndirichletVals = 400\nradiationGrps = right\nradiationEmissivity = 0.8\n"
       "radiationTemps = 300\nnonlinearMaxIter = 1\n",
       3, "steady solve: Newton's method stopped"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.model) thermal_test::writeText(dir_.path(), "model.txt", c.model);
    else writeModel(dir_.path(), "plate_model.txt", false);
    const ProgramRun run = runPetsc(dir_.path(), 3, std::string("plate.msh -o fault ") + c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(countLines(run.err, "thermal:"), 1) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

// A malformed element line in the last element block of a partitioned
// file: only the rank that reads that partition sees it.
TEST_F(PlateRun, BadInputSeenByOneRankEndsEveryRankWithItsMessage) {
  const std::string cmd = std::string(GMSH_EXE) + " '" + (dir_.path() / "plate.msh").string() +
                          "' -part 3 -save -o '" + (dir_.path() / "part.msh").string() + "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::vector<std::string> lines = test_util::splitLines(fileText(dir_.path() / "part.msh"));
  std::size_t end = 0;
  while (end < lines.size() && lines[end] != "$EndElements") ++end;
  ASSERT_LT(end, lines.size());
  const std::size_t bad = end - 1;  // the last element of the last block
  lines[bad] = lines[bad].substr(0, lines[bad].find_last_not_of(" ") + 1);
  lines[bad] = lines[bad].substr(0, lines[bad].find_last_of(' ')) + " 99999999";  // its last node
  std::ofstream out(dir_.path() / "part.msh", std::ios::binary);
  for (const std::string& l : lines) out << l << "\n";
  out.close();

  const ProgramRun run = runPetsc(dir_.path(), 3, "part.msh -o fault");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(countLines(run.err, "thermal:"), 1) << run.err;
  EXPECT_NE(run.err.find("part.msh:" + std::to_string(bad + 1) + ":"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("99999999"), std::string::npos) << run.err;
}

// --- the mesh read in shares ----------------------------------------------------------

struct ShareCase {
  const char* name;
  const char* geo;
  const char* gmsh;  // meshing options and the format
  const char* model;
};

std::ostream& operator<<(std::ostream& os, const ShareCase& c) { return os << c.name; }

class ReadInShares : public ::testing::TestWithParam<ShareCase> {};

// Every rank reads its share of the file and the ranks partition together;
// the field and the heat table are those of rank 0's read of the whole file.
TEST_P(ReadInShares, GivesTheFieldOfRankZerosRead) {
  const ShareCase& c = GetParam();
  TempDir dir;
  thermal_test::makeMesh(dir.path(), std::string("petsc/") + c.geo, c.gmsh, "mesh.msh");
  writeModel(dir.path(), c.model, false);
  const std::string args = std::string(" -v 2 ") + kRtol;
  ASSERT_EQ(thermal_test::runThermal(dir.path(), "mesh.msh -q -o serial " + std::string(kRtol)).status, 0);
  for (int ranks = 1; ranks <= 3; ++ranks) {
    SCOPED_TRACE(std::to_string(ranks) + " ranks");
    const std::string root = "root" + std::to_string(ranks), shares = "shares" + std::to_string(ranks);
    const ProgramRun rootRun = runPetsc(dir.path(), ranks, "mesh.msh --root-read -o " + root + args);
    ASSERT_EQ(rootRun.status, 0) << rootRun.err;
    const ProgramRun sharesRun = runPetsc(dir.path(), ranks, "mesh.msh -o " + shares + args);
    ASSERT_EQ(sharesRun.status, 0) << sharesRun.err;
    if (ranks > 1) {
      EXPECT_NE(rootRun.out.find("read on rank 0, cells split by a Hilbert curve"), std::string::npos) << rootRun.out;
      EXPECT_NE(sharesRun.out.find("read in shares, cells split in parallel by a Hilbert curve"), std::string::npos)
          << sharesRun.out;
    }
    expectSameHeat(dir.path() / (shares + "_heat.csv"), dir.path() / (root + "_heat.csv"));
    // the pieces repeat the nodes they share: the single-process field is the reference
    expectSameField(dir.path() / (shares + ".pvtu"), dir.path() / "serial.vtu");
    if (ranks == 3) expectSameField(dir.path() / (root + ".pvtu"), dir.path() / "serial.vtu");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Meshes, ReadInShares,
    ::testing::Values(ShareCase{"plate_P1_text", "plate.geo", "-2 -setnumber h 0.1 -format msh41", "plate_model.txt"},
                      ShareCase{"plate_P2_binary", "plate.geo", "-2 -order 2 -setnumber h 0.15 -format msh41 -bin", "plate_model.txt"},
                      ShareCase{"box_P1_binary", "box.geo", "-3 -setnumber h 0.2 -format msh41 -bin", "box_model.txt"},
                      ShareCase{"box_P2_text", "box.geo", "-3 -order 2 -setnumber h 0.35 -format msh41", "box_model.txt"},
                      ShareCase{"plate_P1_msh22_text", "plate.geo", "-2 -setnumber h 0.1 -format msh22", "plate_model.txt"},
                      ShareCase{"box_P2_msh22_binary", "box.geo", "-3 -order 2 -setnumber h 0.35 -format msh22 -bin", "box_model.txt"},
                      // every cell twice in a row, once for each of its groups: a share may start on the copy
                      ShareCase{"overlapping_groups_P1_msh22_text", "plate_overlap.geo", "-2 -setnumber h 0.1 -format msh22", "plate_model.txt"},
                      ShareCase{"overlapping_groups_P2_msh22_binary", "plate_overlap.geo", "-2 -order 2 -setnumber h 0.15 -format msh22 -bin", "plate_model.txt"}),
    [](const ::testing::TestParamInfo<ShareCase>& info) { return std::string(info.param.name); });

// A malformed line near the end of $Nodes or of $Elements lies in the last
// rank's share only: every rank ends with its one message, naming the line.
TEST_F(PlateRun, AMalformedLineInOneRanksShareEndsEveryRankWithItsLine) {
  struct Case {
    const char* name;
    const char* section;  // the closing marker the bad line precedes
    const char* message;
  };
  const Case cases[] = {{"node coordinates", "$EndNodes", "z coordinate"},
                        {"element nodes", "$EndElements", "99999999"}};
  const std::vector<std::string> lines = test_util::splitLines(fileText(dir_.path() / "plate.msh"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> bad = lines;
    const std::size_t end = static_cast<std::size_t>(std::find(bad.begin(), bad.end(), c.section) - bad.begin());
    ASSERT_LT(end, bad.size());
    std::string& line = bad[end - 1];
    line = line.substr(0, line.find_last_not_of(" ") + 1);
    line = line.substr(0, line.find_last_of(' ')) + (std::string(c.section) == "$EndNodes" ? " z" : " 99999999");
    std::ofstream out(dir_.path() / "bad.msh", std::ios::binary);
    for (const std::string& l : bad) out << l << "\n";
    out.close();
    const ProgramRun run = runPetsc(dir_.path(), 3, "bad.msh -o fault");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(countLines(run.err, "thermal:"), 1) << run.err;
    EXPECT_NE(run.err.find("bad.msh:" + std::to_string(end) + ":"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

// A bad record at the end of $Nodes or of $Elements of an MSH 2.2 file lies
// in the last rank's share: every rank ends with the single process's line
// and status.
TEST(ReadInSharesFaults, ABadMsh22RecordInTheLastSharesGivesTheSingleProcessLine) {
  struct Case {
    const char* name;
    const char* format;
    const char* section;  // the closing marker the bad record precedes
    const char* message;
  };
  const Case cases[] = {
      {"text node coordinates", "msh22", "$EndNodes", "z coordinate"},
      {"text element nodes", "msh22", "$EndElements", "99999999"},
      {"binary node tag", "msh22 -bin", "$EndNodes", "node tag must be at least 1"},
      {"binary element nodes", "msh22 -bin", "$EndElements", "99999999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    thermal_test::makeMesh(dir.path(), "petsc/plate.geo", std::string("-2 -setnumber h 0.1 -format ") + c.format,
                           "plate.msh");
    writeModel(dir.path(), "plate_model.txt", false);
    std::string bytes = fileText(dir.path() / "plate.msh");
    const std::size_t end = bytes.find(std::string("\n") + c.section + "\n");
    ASSERT_NE(end, std::string::npos);
    if (std::string(c.format) == "msh22") {
      // the last number of the last record
      const std::size_t last = bytes.find_last_of(' ', end);
      bytes.replace(last + 1, end - last - 1, std::string(c.section) == "$EndNodes" ? "z" : "99999999");
    } else {
      // the last node record's tag (int, 3 doubles), or the last element's last node (int)
      const std::int32_t value = std::string(c.section) == "$EndNodes" ? 0 : 99999999;
      const std::size_t at = std::string(c.section) == "$EndNodes" ? end - 28 : end - 4;
      bytes.replace(at, 4, reinterpret_cast<const char*>(&value), 4);
    }
    thermal_test::writeText(dir.path(), "bad.msh", bytes);
    const ProgramRun serial = thermal_test::runThermal(dir.path(), "bad.msh -o serial");
    ASSERT_EQ(serial.status, 1) << serial.err;
    ASSERT_NE(serial.err.find(c.message), std::string::npos) << serial.err;
    for (int ranks = 2; ranks <= 3; ++ranks) {
      SCOPED_TRACE(std::to_string(ranks) + " ranks");
      const ProgramRun run = runPetsc(dir.path(), ranks, "bad.msh -o fault");
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_EQ(thermalLines(run.err), thermalLines(serial.err));
    }
  }
}

// A node tag beyond 32-bit indices, of a node outside the first rank's
// share of three that an element in the first rank's share has: another
// rank finds the tag, the first meanwhile fails on the element; every rank
// then has rank 0 read the whole file, with the field of the single
// process.
TEST(ReadInSharesFaults, AMsh22NodeTagBeyond32BitsHasRankZeroReadTheFile) {
  TempDir dir;
  thermal_test::makeMesh(dir.path(), "petsc/plate.geo", "-2 -setnumber h 0.1 -format msh22", "plate.msh");
  writeModel(dir.path(), "plate_model.txt", false);
  std::vector<std::string> lines = test_util::splitLines(fileText(dir.path() / "plate.msh"));
  const auto at = [&](const char* marker) {
    return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), marker) - lines.begin());
  };
  const std::size_t nodes = at("$Nodes"), elements = at("$Elements"), elementsEnd = at("$EndElements");
  ASSERT_LT(elementsEnd, lines.size());
  const std::size_t n = std::stoul(lines[nodes + 1]), m = std::stoul(lines[elements + 1]);
  // gmsh numbers the nodes 1 to n in order: node t is on line nodes + 1 + t
  const auto words = [](const std::string& line) {
    std::istringstream in(line);
    return std::vector<std::string>{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
  };
  std::string tag;
  for (std::size_t e = 0; e < m / 3 && tag.empty(); ++e) {
    const std::vector<std::string> w = words(lines[elements + 2 + e]);
    for (std::size_t k = 3 + std::stoul(w[2]); k < w.size() && tag.empty(); ++k)
      if (std::stoul(w[k]) > n / 3 + 1) tag = w[k];
  }
  ASSERT_FALSE(tag.empty());
  const std::string wide = "3000000000";
  std::string& node = lines[nodes + 1 + std::stoul(tag)];
  ASSERT_EQ(node.substr(0, node.find(' ')), tag);
  node = wide + node.substr(tag.size());
  int refs = 0;
  for (std::size_t l = elements + 2; l < elementsEnd; ++l) {
    std::vector<std::string> w = words(lines[l]);
    for (std::size_t k = 3 + std::stoul(w[2]); k < w.size(); ++k)
      if (w[k] == tag) {
        w[k] = wide;
        ++refs;
      }
    std::string joined;
    for (const std::string& word : w) joined += (joined.empty() ? "" : " ") + word;
    lines[l] = joined;
  }
  ASSERT_GT(refs, 0);
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  thermal_test::writeText(dir.path(), "wide.msh", text);
  ASSERT_EQ(thermal_test::runThermal(dir.path(), "wide.msh -q -o serial " + std::string(kRtol)).status, 0);
  const ProgramRun run = runPetsc(dir.path(), 3, "wide.msh -v 2 -o np " + std::string(kRtol));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("read on rank 0"), std::string::npos) << run.out;
  expectSameField(dir.path() / "np.pvtu", dir.path() / "serial.vtu");
}

// --- the checks of the whole mesh over the shares ---------------------------------------

// The checks of the cells of all shares give the single process's line, on
// every rank count: a domain of first-order cells beside second-order ones
// (two squares meshed apart and merged by gmsh, so that each of two ranks
// reads one order), and a file without physical groups (whose first share
// holds the points and lines only on three ranks). gmsh's file of the mixed
// squares in two partitions (one square each) fails alike, its line naming
// the first cell of each order in the ranks' order of the partitions (the
// single process names those first in the file).
TEST(WholeMeshChecks, MixedOrdersAndMissingGroupsGiveTheSingleProcessLineOnEveryRankCount) {
  struct Case {
    const char* name;
    const char* save;  // gmsh's options for the file read, or empty for the ungrouped square
    const char* line;
    const char* part = "";  // gmsh's partitioning of the file, or empty
    bool sameLine = true;   // as the single process's, else one line holding line
  };
  const Case cases[] = {
      {"orders mixed, MSH 2.2 text", "-format msh22", "the domain mixes element orders"},
      {"orders mixed, MSH 4.1 binary", "-format msh41 -bin", "the domain mixes element orders"},
      {"orders mixed, partitioned MSH 4.1", "-format msh41", "the domain mixes element orders", "-part 2", false},
      {"no physical group, MSH 2.2 text", "", "add Physical Surface(\"domain\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (*c.save) {
      thermal_test::makeMesh(dir.path(), "petsc/square.geo", "-2 -format msh22", "first.msh");
      thermal_test::makeMesh(dir.path(), "petsc/square.geo", "-2 -order 2 -setnumber x0 2 -format msh22", "second.msh");
      const fs::path d = dir.path();
      // merged as MSH 2.2, which numbers the nodes of both anew
      const std::string merge = std::string(GMSH_EXE) + " '" + (d / "first.msh").string() + "' '" +
                                (d / "second.msh").string() + "' -format msh22 -save -o '" + (d / "merged.msh").string() +
                                "' > /dev/null 2>&1 && " + GMSH_EXE + " '" + (d / "merged.msh").string() + "' " +
                                c.save + " -save -o '" + (d / "mesh.msh").string() + "' > /dev/null 2>&1";
      ASSERT_EQ(std::system(merge.c_str()), 0) << merge;
      if (*c.part) {
        // (gmsh says "No mesh elements were found" of the merged squares'
        // entities, and exits with 1, but writes the partitions)
        const std::string part = std::string(GMSH_EXE) + " '" + (d / "mesh.msh").string() + "' " + c.part +
                                 " -format msh41 -save -o '" + (d / "part.msh").string() + "' > /dev/null 2>&1";
        std::system(part.c_str());
        ASSERT_NE(fileText(d / "part.msh").find("$PartitionedEntities"), std::string::npos) << part;
        fs::rename(d / "part.msh", d / "mesh.msh");
      }
    } else {
      thermal_test::makeMesh(dir.path(), "petsc/square.geo", "-2 -setnumber h 0.25 -setnumber groups 0 -format msh22",
                             "mesh.msh");
    }
    thermal_test::writeText(dir.path(), "model.txt", "conductivity = 1\n");
    const ProgramRun serial = thermal_test::runThermal(dir.path(), "mesh.msh -o serial");
    ASSERT_EQ(serial.status, 1) << serial.err;
    ASSERT_NE(serial.err.find(c.line), std::string::npos) << serial.err;
    for (int ranks = 1; ranks <= 3; ++ranks) {
      for (const char* read : {"", "--root-read "}) {
        SCOPED_TRACE(std::to_string(ranks) + " ranks " + read);
        const ProgramRun run = runPetsc(dir.path(), ranks, std::string(read) + "mesh.msh -o np");
        EXPECT_EQ(run.status, 1) << run.err;
        const std::vector<std::string> lines = thermalLines(run.err);
        if (c.sameLine) {
          EXPECT_EQ(lines, thermalLines(serial.err));
          continue;
        }
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0];
      }
    }
  }
}

}  // namespace
