/*
 * Checks the mesh reader against gmsh files and small meshes written inline, then the text that
 * display prints. A Mesh parses its input while it is being constructed, so a test can compare the
 * public counts and tables of its FeModel with literals straight away, and bad input surfaces as
 * an InputError from the constructor. The tables must be read before the Mesh goes out of scope,
 * where deleteModel runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FeModel.h"
#include "InputError.h"
#include "test_util.h"

namespace {

// A model read from a file or from text; released when the test ends.
struct Mesh {
  explicit Mesh(const std::string& path) : name(path), m(&name[0]) {}
  Mesh(const char* label, const std::string& text)
      : name(label), m(&name[0], text.data(), text.size()) {}
  ~Mesh() { m.deleteModel(); }
  // Must stay declared before m: members are initialised in declaration order, and m is handed the
  // address of this buffer.
  std::string name;
  FeModel m;
};

std::vector<int> row(const int* r, int n) { return std::vector<int>(r, r + n); }

using test_util::meshPath;

// Every kind, from gmsh: counts, kinds and the first and last rows of each
// table as written in the file.
TEST(FeModel, ReadsGmshMeshesOfEveryKind) {
  // In each row Nte is Ne plus Nb, as in 14 + 8 = 22 for reader_tri1. A boundary row starts with
  // its group tag and continues with Nbpe node tags, so firstB {1, 1, 5} is group 1 on nodes 1 and
  // 5. An empty firstD leaves the first domain row unchecked.
  const struct {
    const char* file;
    int N, Nte, Ne, Nb, Ng, Npe, Nbpe, Type, bType, Dim;
    std::vector<int> firstB, firstD, lastD;
    double lastX, lastY, lastZ;
  } cases[] = {
      {"reader_line1.msh", 4, 5, 3, 2, 3, 2, 1, 1, 15, 1, {1, 1}, {1, 3}, {4, 2},
       0.6666666666657901, 0, 0},
      {"reader_line2.msh", 7, 5, 3, 2, 3, 3, 1, 8, 15, 1, {1, 1}, {1, 3, 5}, {4, 2, 7},
       0.8333333333328951, 0, 0},
      {"reader_tri1.msh", 12, 22, 14, 8, 5, 3, 2, 2, 1, 2, {1, 1, 5}, {}, {7, 9, 11},
       0.7187499999993462, 0.2812499999995109, 0},
      {"reader_tri2.msh", 37, 22, 14, 8, 5, 6, 3, 9, 8, 2, {1, 1, 5, 6}, {},
       {11, 17, 19, 31, 36, 26}, 0.5468749999994629, 0.3281249999999658, 0},
      {"reader_quad1.msh", 9, 8, 4, 4, 3, 4, 2, 3, 1, 2, {1, 1, 5}, {}, {9, 6, 3, 7},
       0.5000000000003766, 0.5000000000003766, 0},
      // Code 10 lists nine nodes; the row keeps the first eight.
      {"reader_quad2.msh", 25, 8, 4, 4, 3, 8, 3, 10, 8, 2, {1, 1, 5, 6}, {},
       {17, 8, 3, 11, 23, 10, 12, 21}, 0.7500000000005886, 0.7499999999997676, 0},
      {"reader_tet1.msh", 14, 32, 24, 8, 3, 4, 3, 4, 2, 3, {1, 2, 4, 13}, {}, {13, 10, 11, 6},
       0.5, 0.5, 1},
      {"reader_tet2.msh", 63, 32, 24, 8, 3, 10, 6, 11, 9, 3, {1, 2, 4, 41, 12, 42, 43}, {},
       {41, 26, 31, 6, 54, 51, 56, 44, 35, 27}, 0.25, 0.5, 0.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Mesh mesh(meshPath(c.file));
    const FeModel& m = mesh.m;
    // For two C strings EXPECT_EQ compares addresses, not characters: model has to point into
    // mesh.name itself.
    EXPECT_EQ(mesh.name.c_str(), m.model);
    EXPECT_EQ(c.N, m.N);
    EXPECT_EQ(c.Nte, m.Nte);
    EXPECT_EQ(c.Ne, m.Ne);
    EXPECT_EQ(c.Nb, m.Nb);
    EXPECT_EQ(c.Ng, m.Ng);
    EXPECT_EQ(c.Npe, m.Npe);
    EXPECT_EQ(c.Nbpe, m.Nbpe);
    EXPECT_EQ(c.Type, m.Type);
    EXPECT_EQ(c.bType, m.bType);
    EXPECT_EQ(c.Dim, m.Dim);
    EXPECT_EQ(c.firstB, row(m.bconnect[0], m.Nbpe + 1));
    if (!c.firstD.empty()) {
      EXPECT_EQ(c.firstD, row(m.connect[0], m.Npe));
    }
    EXPECT_EQ(c.lastD, row(m.connect[m.Ne - 1], m.Npe));
    EXPECT_EQ(c.lastX, m.xpoints[m.N - 1]);
    EXPECT_EQ(c.lastY, m.ypoints[m.N - 1]);
    EXPECT_EQ(c.lastZ, m.zpoints[m.N - 1]);
    // Node tags count from 1, so N is itself a valid tag. ASSERT leaves the test function at the
    // first bad tag, which also skips the remaining files.
    for (int e = 0; e < m.Ne; ++e)
      for (int k = 0; k < m.Npe; ++k) {
        ASSERT_GE(m.connect[e][k], 1);
        ASSERT_LE(m.connect[e][k], m.N);
      }
  }
}

// Four nodes; the element section is spliced in.
std::string meshWithElements(const std::string& elements) {
  // The argument brings its own count line and must end in a newline, or $EndElements would run on
  // from the last element line.
  return "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n"
         "$Nodes\n4\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n$EndNodes\n"
         "$Elements\n" + elements + "$EndElements\n";
}

// Writes one line element for each group tag from 1 to groups, then as many with tag 0 as zeros
// says, then one triangle in group 50. The count line adds them up: manyGroups(2, 3) announces 2 +
// 3 + 1 = 6 elements. Tag 50 is above the tags used here, so the triangle adds a group of its own.
std::string manyGroups(int groups, int zeros) {
  std::string lines;
  for (int g = 1; g <= groups; ++g) lines += std::to_string(g) + " 1 2 " + std::to_string(g) + " 1 1 2\n";
  for (int z = 0; z < zeros; ++z) lines += "0 1 2 0 1 2 3\n";
  lines += "99 2 2 50 1 1 2 3\n";
  return std::to_string(groups + zeros + 1) + "\n" + lines;
}

// An element line holds number, code, tag count, tags and node tags; the first tag is the group.
// So "1 1 3 7 1 0 1 2" skips three tags and becomes boundary row {7, 1, 2}. The highest code
// present selects the domain kind, except that points, code 15, stay boundary even beside lines of
// code 1. Where code 8 wins over a triangle, Nbpe is 1, and the triangle in group 10 keeps only
// its first node: {10, 1}.
TEST(FeModel, EdgeCasesOfTheElementSection) {
  const struct {
    const char* name;
    std::string text;
    int Nte, Ne, Nb, Ng, Type;
    std::vector<std::vector<int>> connect, bconnect;
  } cases[] = {
      {"boundary rows of their own, lines before triangles",
       meshWithElements("3\n1 1 2 7 1 1 2\n2 2 2 10 1 1 2 3\n3 2 2 10 1 1 3 4\n"), 3, 2, 1, 2, 2,
       {{1, 2, 3}, {1, 3, 4}}, {{7, 1, 2}}},
      {"boundary elements after the domain elements",
       meshWithElements("3\n1 2 2 10 1 1 2 3\n2 1 2 7 1 3 4\n3 2 2 10 1 1 3 4\n"), 3, 2, 1, 2, 2,
       {{1, 2, 3}, {1, 3, 4}}, {{7, 3, 4}}},
      {"highest code wins: second-order lines over triangles",
       meshWithElements("2\n1 2 2 10 1 1 2 3\n2 8 2 7 1 1 2 4\n"), 2, 1, 1, 2, 8, {{1, 2, 4}},
       {{10, 1}}},
      {"tag count honoured: three tags, one tag, no tag",
       meshWithElements("3\n1 1 3 7 1 0 1 2\n2 1 1 8 2 3\n3 2 0 1 3 4\n"), 3, 1, 2, 3, 2,
       {{1, 3, 4}}, {{7, 1, 2}, {8, 2, 3}}},
      {"code 10 keeps its first eight node tags",
       "$Nodes\n9\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 .5 0 0\n6 1 .5 0\n7 .5 1 0\n"
       "8 0 .5 0\n9 .5 .5 0\n$EndNodes\n$Elements\n1\n1 10 2 3 1 1 2 3 4 5 6 7 8 9\n"
       "$EndElements\n",
       1, 1, 0, 1, 10, {{1, 2, 3, 4, 5, 6, 7, 8}}, {}},
      {"points count as boundary rows and in the group count",
       meshWithElements("3\n1 15 2 4 1 1\n2 15 2 5 1 2\n3 1 2 6 1 1 2\n"), 3, 1, 2, 3, 1,
       {{1, 2}}, {{4, 1}, {5, 2}}},
      {"blank lines outside the sections change nothing",
       "\n$MeshFormat\n2.2 0 8\n$EndMeshFormat\n\n$Nodes\n3\n1 0 0 0\n2 1 0 0\n3 0 1 0\n"
       "$EndNodes\n\n\n$Elements\n1\n1 2 2 1 1 1 2 3\n$EndElements\n\n",
       1, 1, 0, 1, 2, {{1, 2, 3}}, {}},
      {"carriage returns before the newlines",
       "$MeshFormat\r\n2.2 0 8\r\n$EndMeshFormat\r\n$Nodes\r\n3\r\n1 0 0 0\r\n2 1 0 0\r\n"
       "3 0 1 0\r\n$EndNodes\r\n$Elements\r\n1\r\n1 2 2 1 1 1 2 3\r\n$EndElements\r\n",
       1, 1, 0, 1, 2, {{1, 2, 3}}, {}},
      {"more than 20 distinct groups give Ng 20", meshWithElements(manyGroups(25, 0)), 26, 1, 25,
       20, 2, {{1, 2, 3}}, {}},
      {"tag 0 takes a slot at every occurrence", meshWithElements(manyGroups(2, 3)), 6, 1, 5, 6,
       2, {{1, 2, 3}}, {}},
      {"tag 0 goes on counting past 20 while a slot holds 0", meshWithElements(manyGroups(0, 22)),
       23, 1, 22, 23, 2, {{1, 2, 3}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh mesh("mesh.msh", c.text);
    const FeModel& m = mesh.m;
    EXPECT_EQ(c.Nte, m.Nte);
    EXPECT_EQ(c.Ne, m.Ne);
    EXPECT_EQ(c.Nb, m.Nb);
    EXPECT_EQ(c.Ng, m.Ng);
    EXPECT_EQ(c.Type, m.Type);
    // The loops run over the expected rows, so an empty bconnect checks none even where Nb is 25.
    for (std::size_t e = 0; e < c.connect.size(); ++e)
      EXPECT_EQ(c.connect[e], row(m.connect[e], m.Npe)) << "domain row " << e;
    for (std::size_t b = 0; b < c.bconnect.size(); ++b)
      EXPECT_EQ(c.bconnect[b], row(m.bconnect[b], m.Nbpe + 1)) << "boundary row " << b;
  }
}

// Coordinates read as strtod reads them, in every form it accepts as a
// whole token; tokens that are no finite number are errors.
TEST(FeModel, CoordinatesReadAsStrtodReadsThem) {
  // The tab in "\t7" stays part of the token, and strtod skips it as leading white space. 1e-310
  // is below the normal double range, where strtod may set ERANGE; it must still pass, unlike
  // 1e400, which overflows.
  const char* const accepted[] = {"0.1", "-2.5e-3", "+1.5", "1E3", ".5", "5.", "0x1.8p1",
                                  "\t7", "1e-310", "123456789012345678901234567890"};
  for (const char* token : accepted) {
    SCOPED_TRACE(token);
    Mesh mesh("mesh.msh", "$Nodes\n1\n1 " + std::string(token) + " 0 0\n$EndNodes\n"
                          "$Elements\n0\n$EndElements\n");
    EXPECT_EQ(std::strtod(token, nullptr), mesh.m.xpoints[0]);
  }
  // strtod would take inf and nan whole, so finiteness needs its own test; in 1e and 1.5x it stops
  // early and leaves characters over.
  const char* const rejected[] = {"0,1", "ten", "1e", "1e400", "inf", "nan", "--1", "1.5x"};
  for (const char* token : rejected) {
    SCOPED_TRACE(token);
    const std::string text = "$Nodes\n1\n1 " + std::string(token) + " 0 0\n$EndNodes\n"
                             "$Elements\n0\n$EndElements\n";
    char name[] = "mesh.msh";
    try {
      // A throwing constructor leaves no object behind, so deleteModel is called only when the
      // token was wrongly accepted.
      FeModel m(name, text.data(), text.size());
      m.deleteModel();
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      EXPECT_EQ("mesh.msh:3: x coordinate '" + std::string(token) +
                    "' of node 1 is not a finite number",
                e.what());
    }
  }
}

// The elements are still counted for a code without a row layout, but the sizes per element stay
// 0, and ~Mesh has to release such a model too.
TEST(FeModel, UnsupportedDomainKindStoresNothing) {
  Mesh mesh(meshPath("reader_quad8.msh"));  // gmsh's 8-node quadrangles, code 16
  EXPECT_EQ(16, mesh.m.Type);
  EXPECT_EQ(4, mesh.m.Ne);
  EXPECT_EQ(4, mesh.m.Nb);
  EXPECT_EQ(0, mesh.m.Npe);
  EXPECT_EQ(0, mesh.m.Nbpe);
  EXPECT_EQ(0, mesh.m.bType);
  EXPECT_EQ(0, mesh.m.Dim);
}

std::vector<std::string> captureDisplay(FeModel& m) {
  testing::internal::CaptureStdout();
  m.display();
  const std::string out = testing::internal::GetCapturedStdout();
  std::vector<std::string> lines;
  std::size_t start = 0;
  // start ends just past the last newline, so text after it is not in lines and makes the size
  // check below fail: "a\nb" leaves start at 2 against a size of 3.
  for (std::size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(out.substr(start, nl - start));
  EXPECT_EQ(out.size(), start) << "output ends with a newline";
  return lines;
}

TEST(FeModel, DisplayPrintsTheBannerAndSummary) {
  Mesh mesh(meshPath("reader_tri1.msh"));
  const std::vector<std::string> lines = captureDisplay(mesh.m);
  ASSERT_EQ(32u, lines.size());
  const std::string star(62, '*');
  const std::string frame = "*" + std::string(60, ' ') + "*";
  for (int i : {0, 19, 31}) EXPECT_EQ(star, lines[i]) << "line " << i + 1;
  for (int i : {1, 5, 6, 9, 18, 20, 30}) EXPECT_EQ(frame, lines[i]) << "line " << i + 1;
  for (int i = 2; i < 19; ++i) {
    EXPECT_EQ(62u, lines[i].size()) << "line " << i + 1;
    EXPECT_EQ('*', lines[i].front());
    EXPECT_EQ('*', lines[i].back());
  }
  EXPECT_NE(std::string::npos, lines[2].find("Finite element solver for the heat equation"));
  EXPECT_NE(std::string::npos, lines[3].find("the thermal_solver developers"));
  EXPECT_NE(std::string::npos, lines[4].find("2026-12-22"));
  EXPECT_EQ("* This code uses gmsh (.msh) ASCII files for mesh input. As  *", lines[7]);
  EXPECT_EQ("* Quadratic Quadrangles (2D) ----------------------- 10      *", lines[16]);
  // line counts from 1. spaces is the fixed padding of each label, so the width of a row follows
  // its value: "* Np = 12" is 9 characters, and 46 spaces and the star make 56, not the 62 of the
  // banner.
  const struct {
    int line;
    const char* label;
    int value;
    int spaces;
  } summary[] = {{22, "* Np = ", 12, 46},  {23, "* Nte = ", 22, 44},  {24, "* Ne = ", 14, 46},
                 {25, "* Nb = ", 8, 46},   {26, "* Ng = ", 5, 46},    {27, "* Npe = ", 3, 44},
                 {28, "* Nbpe = ", 2, 42}, {29, "* Type = ", 2, 42}, {30, "* bType = ", 1, 40}};
  for (const auto& s : summary)
    EXPECT_EQ(s.label + std::to_string(s.value) + std::string(s.spaces, ' ') + "*",
              lines[s.line - 1]);
}

TEST(FeModel, SummaryClosingStringIgnoresTheDigits) {
  Mesh mesh(meshPath("reader_tri1.msh"));
  mesh.m.N = 250;
  mesh.m.Nb = -3;  // restored below: deleteModel reads Nb
  const std::vector<std::string> lines = captureDisplay(mesh.m);
  // Put back before the ASSERT, which may return early and run ~Mesh with the wrong Nb.
  mesh.m.Nb = 8;
  ASSERT_EQ(32u, lines.size());
  EXPECT_EQ("* Np = 250" + std::string(46, ' ') + "*", lines[21]);
  EXPECT_EQ(57u, lines[21].size());
  EXPECT_EQ(56u, lines[24].size());  // "-3" shifts the closing "*" one further
}

}  // namespace
