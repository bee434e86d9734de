/*
 * Runs the thermal_solver program on small meshes and parameter files and checks its exit status,
 * the text on both output streams and the files left in its working directory. A test lists its
 * input files as names and contents; runSolver writes them to a fresh directory, runs the program
 * there and gathers the results in a SolverRun. The malformed meshes are mostly single edits of
 * GOOD_MESH, which is why an expected message can name the exact line at fault. Error texts are
 * compared whole, so rewording a message in the solver means changing it here too.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "test_util.h"

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;  // name, content

// The status starts at -1, a value no test expects, so a run that was not filled in cannot pass
// for a real one.
struct SolverRun {
  int status = -1;
  std::string out;
  std::string err;
  // Holds the input files as well, so a test compares it with namesOf(files) to show that the run
  // neither added nor removed a file. Contents are not compared.
  std::set<std::string> files;  // the working directory afterwards
};

using test_util::readFile;

// Runs thermal_solver with args in a fresh working directory holding files.
SolverRun runSolver(const Files& files, const std::string& args) {
  const test_util::TempDir dir;
  // Binary mode keeps each \n a single byte on every platform. The stream is a temporary that
  // closes at the end of the statement, so the content is on disk before the program starts.
  for (const auto& f : files) std::ofstream(dir.path() / f.first, std::ios::binary) << f.second;
  const test_util::ProgramRun ran = test_util::runProgram(THERMAL_SOLVER_EXE, dir.path(), args);
  SolverRun run;
  run.status = ran.status;
  run.out = ran.out;
  run.err = ran.err;
  // The listing is not recursive: a subdirectory would appear by its own name, which is enough to
  // fail the comparison.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    run.files.insert(e.path().filename().string());
  return run;
}

std::set<std::string> namesOf(const Files& files) {
  std::set<std::string> names;
  for (const auto& f : files) names.insert(f.first);
  return names;
}

// Counts newline characters, so a last line without one is not counted: "a\nb" gives 1.
int countLines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// Group 1 is the physical group of the line element in GOOD_MESH (the first 1 after its tag count
// 2), so these parameters fit that mesh and an expected error comes from the mesh alone.
const char* const STEADY = "time = false\ndirichletGrps = 1\ndirichletVals = 0\n";

// Line numbers:   1           2         3               4       5   6-8 nodes  9
const char* const GOOD_MESH =
    "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$Nodes\n3\n1 0 0 0\n2 1 0 0\n3 0 1 0\n$EndNodes\n"
    // 10        11  12             13                  14
    "$Elements\n2\n1 1 2 1 1 1 2\n2 2 2 10 1 1 2 3\n$EndElements\n";

// GOOD_MESH with the first occurrence of from replaced by to.
std::string edited(const std::string& from, const std::string& to) {
  std::string text = GOOD_MESH;
  // Only the first match is replaced, so from must be long enough to hit the intended place. If it
  // is missing, the EXPECT records the text and replace then throws std::out_of_range, because
  // npos lies past the end.
  const std::size_t at = text.find(from);
  EXPECT_NE(std::string::npos, at) << from;
  return text.replace(at, from.size(), to);
}

// Returns the content, not the path: the tests write it under the name mesh.msh, and that is the
// name the messages carry.
std::string meshFile(const char* name) { return readFile(test_util::meshPath(name)); }

TEST(Driver, RejectsMalformedMeshes) {
  const struct {
    std::string mesh;
    // Without the "thermal_solver: " prefix and the final newline, which the loop adds.
    const char* message;
  } cases[] = {
      {meshFile("reader_msh41.msh"), "mesh.msh:2: MSH 4.1 is not supported; write the mesh with gmsh -format msh22"},
      {meshFile("reader_binary.msh"), "mesh.msh:2: binary MSH is not supported; write the mesh with gmsh -format msh22 (without -bin)"},
      {edited("2.2 0 8", "3.0 0 8"), "mesh.msh:2: MSH 3.0 is not supported; write the mesh with gmsh -format msh22"},
      {edited("2.2 0 8", "2.2"), "mesh.msh:2: malformed $MeshFormat line; expected a version, a file type and a data size"},
      {"", "mesh.msh: no $Nodes section"},
      {edited("$Nodes\n3\n1 0 0 0\n2 1 0 0\n3 0 1 0\n$EndNodes\n", ""), "mesh.msh: no $Nodes section"},
      {edited("$Elements\n2\n1 1 2 1 1 1 2\n2 2 2 10 1 1 2 3\n$EndElements\n", ""), "mesh.msh: no $Elements section"},
      {edited("$Nodes\n3\n", "$Nodes\n\n"), "mesh.msh:5: missing node count"},
      {edited("$Nodes\n3\n", "$Nodes\nthree\n"), "mesh.msh:5: node count 'three' is not a number"},
      {edited("$Nodes\n3\n", "$Nodes\n-3\n"), "mesh.msh:5: node count -3 is negative"},
      {edited("$Nodes\n3\n", "$Nodes\n2000000000\n"), "mesh.msh:5: node count is 2000000000, but the section has 3 lines"},
      {edited("$Nodes\n3\n", "$Nodes\n2\n"), "mesh.msh:5: node count is 2, but the section has 3 lines"},
      {edited("$Elements\n2\n", "$Elements\n3\n"), "mesh.msh:11: element count is 3, but the section has 2 lines"},
      {edited("$Elements\n2\n", "$Elements\n99999999999\n"), "mesh.msh:11: element count '99999999999' is not a number"},
      {edited("1 0 0 0\n", "1 0 0 0\n\n"), "mesh.msh:5: node count is 3, but the section has 4 lines"},
      {edited("$EndNodes\n", ""), "mesh.msh:9: $EndNodes expected before $Elements"},
      {edited("$EndElements\n", ""), "mesh.msh:10: $Elements section has no $EndElements"},
      {edited("$MeshFormat", "$EndNodes"), "mesh.msh:1: $EndNodes without its section"},
      {edited("$Nodes", "$Nodes\n1\n1 0 0 0\n$EndNodes\n$Nodes"), "mesh.msh:8: second $Nodes section"},
      {edited("3 0 1 0", "4 0 1 0"), "mesh.msh:8: node tag 4 is not its position 3; node tags must run 1 to N in order"},
      {edited("2 1 0 0", "2x 1 0 0"), "mesh.msh:7: node tag '2x' is not a number"},
      {edited("2 1 0 0", "2 1,0 0 0"), "mesh.msh:7: x coordinate '1,0' of node 2 is not a finite number"},
      {edited("3 0 1 0", "3 0 1 nan"), "mesh.msh:8: z coordinate 'nan' of node 3 is not a finite number"},
      {edited("2 1 0 0", "2 1 0"), "mesh.msh:7: node line is too short; expected a tag and three coordinates"},
      {edited("1 1 2 1 1 1 2", "1 1"), "mesh.msh:12: element line is too short; expected a number, a type code and a tag count"},
      {edited("1 1 2 1 1 1 2", "1 line 2 1 1 1 2"), "mesh.msh:12: element type 'line' is not a number"},
      {edited("1 1 2 1 1 1 2", "1 1 -1 1 1 1 2"), "mesh.msh:12: tag count '-1' is not a count"},
      {edited("1 1 2 1 1 1 2", "1 1 9 1 1 1 2"), "mesh.msh:12: element 1 has fewer tags than its tag count 9"},
      {edited("1 1 2 1 1 1 2", "1 1 2 one 1 1 2"), "mesh.msh:12: physical group 'one' is not a number"},
      {edited("2 2 2 10 1 1 2 3", "2 2 2 10 1 1 2"), "mesh.msh:13: element 2 of type 2 has 2 node tag(s), but a domain row of this mesh needs 3"},
      {edited("1 1 2 1 1 1 2", "1 15 2 1 1 1"), "mesh.msh:12: element 1 of type 15 has 1 node tag(s), but a boundary row of this mesh needs 2"},
      {edited("2 2 2 10 1 1 2 3", "2 2 2 10 1 1 2 9"), "mesh.msh:13: element 2 refers to node 9, but the mesh has 3 nodes"},
      {edited("1 1 2 1 1 1 2", "1 1 2 1 1 0 2"), "mesh.msh:12: element 1 refers to node 0, but the mesh has 3 nodes"},
      {edited("2 2 2 10 1 1 2 3", "2 2 2 10 1 1 2 3.0"), "mesh.msh:13: node tag '3.0' of element 2 is not a number"},
      {edited("$EndMeshFormat\n", "$EndMeshFormat\n$Comments\n" + std::string(512, 'c') + "\n$EndComments\n"), "mesh.msh:5: line is longer than 511 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Files files = {{"mesh.msh", c.mesh}, {"model.txt", STEADY}};
    const SolverRun run = runSolver(files, "mesh.msh");
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(std::string("thermal_solver: ") + c.message + "\n", run.err);
    // A mesh that cannot be read is rejected before any of the summary is printed, unlike the
    // cases of the next test.
    EXPECT_EQ("", run.out);
    EXPECT_EQ(namesOf(files), run.files);
  }
}

// Errors found after the mesh: the summary may precede them, nothing follows.
TEST(Driver, RejectsBadParametersAndUnsupportedMeshes) {
  const struct {
    std::string mesh;
    const char* model;  // nullptr: no model.txt
    const char* message;
    // Tells how far the run got. A model.txt that cannot be opened or parsed stops it before the
    // summary (0 lines). Entries that parse but do not fit together, such as two flux groups with
    // one value, and meshes without a usable domain are found after the 32 summary lines.
    int summaryLines;
  } cases[] = {
      {GOOD_MESH, nullptr, "model.txt: cannot open the parameter file", 0},
      {GOOD_MESH, "dt = ten\n", "model.txt:1: value 'ten' of dt is not a finite number", 0},
      {GOOD_MESH, "heatFluxGrps = 1 2\nheatFluxVals = 3\n",
       "model.txt: heatFluxVals has 1 values, but heatFluxGrps has 2 groups", 32},
      {GOOD_MESH, "time = true\ndt = 1\n", "model.txt: time is true, but steps is not given", 32},
      {meshFile("reader_quad8.msh"), STEADY,
       "mesh.msh: no supported domain kind: the highest element type code is 16, expected 1, 2, "
       "3, 4, 8, 9, 10 or 11",
       32},
      {edited("1 1 2 1 1 1 2\n2 2 2 10 1 1 2 3", "1 15 2 1 1 1\n2 15 2 10 1 3"), STEADY,
       "mesh.msh: no supported domain kind: the mesh has no element of code 1, 2, 3, 4, 8, 9, 10 "
       "or 11",
       32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Files files = {{"mesh.msh", c.mesh}};
    // A null model leaves the file out of the list, so the directory expected afterwards lacks it
    // as well.
    if (c.model) files.push_back({"model.txt", c.model});
    const SolverRun run = runSolver(files, "mesh.msh");
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(std::string("thermal_solver: ") + c.message + "\n", run.err);
    EXPECT_EQ(c.summaryLines, countLines(run.out));
    EXPECT_EQ(namesOf(files), run.files);
  }
}

// Status 2 is kept for a missing argument, while a mesh that cannot be opened gives 1 like other
// input errors. The "." case names something that exists but is a directory, and it must give the
// same message as an absent file.
TEST(Driver, UsageAndMissingFiles) {
  const struct {
    const char* args;
    int status;
    const char* err;
  } cases[] = {
      {"", 2, "usage: thermal_solver MESH.msh  (reads model.txt from the working directory)\n"},
      {"absent.msh", 1, "thermal_solver: absent.msh: cannot open the mesh file\n"},
      {".", 1, "thermal_solver: .: cannot open the mesh file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const SolverRun run = runSolver({{"model.txt", STEADY}}, c.args);
    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ(c.err, run.err);
    EXPECT_EQ("", run.out);
  }
}

TEST(Driver, ReadsTheExampleAndPrintsTheSummaryFirst) {
  const std::string examples = std::string(TEST_DATA_DIR) + "/../examples/";
  const Files files = {{"plate.msh", readFile(examples + "plate.msh")},
                       {"model.txt", readFile(examples + "model.txt")}};
  // The words after the mesh name would change the status or the error text if the program looked
  // at them.
  const SolverRun run = runSolver(files, "plate.msh extra arguments are ignored");
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(namesOf(files), run.files);
  // An ASSERT, since the searches below mean little when the summary is incomplete. More than 32
  // lines are allowed because a successful run goes on to print after it.
  ASSERT_GE(countLines(run.out), 32);
  // Position 0 means that nothing is printed ahead of the line of 62 asterisks.
  EXPECT_EQ(0u, run.out.find(std::string(62, '*') + "\n"));
  // The newline in front and the space behind pin the whole entry: 2730 would not match.
  EXPECT_NE(std::string::npos, run.out.find("\n* Np = 273 "));
  EXPECT_NE(std::string::npos, run.out.find("\n* Type = 2 "));
}

}  // namespace
