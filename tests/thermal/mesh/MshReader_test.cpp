// The mesh reader on meshes made by gmsh: every format of a mesh gives the
// same record, meshio reads the same mesh, physical groups, the nine element
// codes, sparse and unordered node tags, and a record independent of the
// thread count and the parse chunk size.

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

#include "Shape.h"
#include "core/Error.h"
#include "mesh/MshReader.h"
#include "mesh_test_util.h"

namespace {

using meshtest::expectSameRecord;
using meshtest::fileBytes;
using meshtest::meshPath;
using thermal::ElementList;
using thermal::Mesh;

thermal::Mesh readTestMesh(const std::string& name) { return thermal::readMesh(meshPath(name)); }

// --- every format of one gmsh mesh -------------------------------------------

// file holds the same mesh as reference; exact: coordinates bit for bit
// (else to the 16 digits gmsh prints); tags: element tags too (MSH 2.2
// numbers the copies of multi-group elements, so its tags differ from 4.1).
struct SameMesh {
  std::string file, reference;
  bool exact, tags;
};

std::vector<SameMesh> sameMeshes() {
  std::vector<SameMesh> rows;
  for (const char* family : {"square", "square_o2", "quad", "quad_o2", "cube", "cube_o2", "line"}) {
    const std::string f = family;
    rows.push_back({f + "_22", f + "_41b", false, false});
    rows.push_back({f + "_22b", f + "_41b", true, false});
    rows.push_back({f + "_41", f + "_41b", false, true});
    rows.push_back({f + "_22", f + "_41", true, false});
    rows.push_back({f + "_22", f + "_22b", false, true});
  }
  rows.push_back({"saveall_41", "saveall_41b", false, true});
  rows.push_back({"square_41p", "square_41", true, true});     // parametric node coordinates
  rows.push_back({"square_41pb", "square_41b", true, true});
  rows.push_back({"square_22be", "square_22b", true, true});   // big-endian binary
  rows.push_back({"square_41be", "square_41b", true, true});
  rows.push_back({"cube_o2_41be", "cube_o2_41b", true, true});
  return rows;
}

class FormatsOfOneMesh : public testing::TestWithParam<SameMesh> {};

TEST_P(FormatsOfOneMesh, GiveTheSameRecord) {
  const SameMesh& row = GetParam();
  const Mesh mesh = readTestMesh(row.file + ".msh");
  const Mesh reference = readTestMesh(row.reference + ".msh");
  ASSERT_GT(reference.cells.size(), 0u);
  expectSameRecord(mesh, reference, row.exact ? 0.0 : 1e-15, row.tags);
}

INSTANTIATE_TEST_SUITE_P(GmshMeshes, FormatsOfOneMesh, testing::ValuesIn(sameMeshes()),
                         [](const testing::TestParamInfo<SameMesh>& info) {
                           return info.param.file + "_vs_" + info.param.reference;
                         });

// --- an independent reader ------------------------------------------------------

// An element as meshio reports it: code, physical tag, node indices.
using Element = std::tuple<int, int, std::vector<int>>;

struct MeshioView {
  std::vector<double> xyz;
  std::vector<Element> cells, pieces;  // split by dimension like the record
};

bool meshioAvailable() { return std::system("/usr/bin/python3 -c 'import meshio' > /dev/null 2>&1") == 0; }

MeshioView readWithMeshio(const std::string& name, int domainDim) {
  const std::string command = "/usr/bin/python3 " + meshPath("meshio_dump.py") + " " + meshPath(name);
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  MeshioView view;
  char line[4096];
  while (pipe && std::fgets(line, sizeof line, pipe)) {
    std::istringstream in(line);
    std::string record;
    in >> record;
    if (record == "P") {
      for (int d = 0; d < 3; ++d) {
        std::string x;
        in >> x;
        view.xyz.push_back(std::stod(x));
      }
      continue;
    }
    int code = 0, group = 0, node = 0;
    in >> code >> group;
    const ElementKind* kind = findElementKind(code);
    EXPECT_TRUE(kind != nullptr && kind->code == code) << "meshio_dump.py: " << line;
    if (!kind) continue;
    std::vector<int> nodes;
    while (in >> node) nodes.push_back(node);
    (kind->nDim == domainDim ? view.cells : view.pieces).emplace_back(code, group, nodes);
  }
  EXPECT_EQ(pipe ? pclose(pipe) : -1, 0) << command;
  return view;
}

std::vector<Element> sortedElements(const ElementList& list) {
  std::vector<Element> elements;
  for (std::size_t e = 0; e < list.size(); ++e)
    elements.emplace_back(list.code[e], list.group[e],
                          std::vector<int>(list.nodesOf(e), list.nodesOf(e) + list.nodeCount(e)));
  std::sort(elements.begin(), elements.end());
  return elements;
}

class MeshioComparison : public testing::TestWithParam<const char*> {};

// Meshes without multi-group elements (meshio keeps one group per element);
// the mixed solids also stand for their other formats (MSH 2.2 lists a
// mixed mesh's elements kind by kind, 4.1 entity by entity). meshio 5 has
// no 15-node prism.
TEST_P(MeshioComparison, ReadsTheSameNodesAndElements) {
  if (!meshioAvailable()) GTEST_SKIP() << "meshio is not installed for /usr/bin/python3";
  const Mesh mesh = readTestMesh(GetParam());
  MeshioView view = readWithMeshio(GetParam(), mesh.dim);
  EXPECT_EQ(mesh.xyz, view.xyz);
  std::sort(view.cells.begin(), view.cells.end());
  std::sort(view.pieces.begin(), view.pieces.end());
  EXPECT_EQ(sortedElements(mesh.cells), view.cells);
  EXPECT_EQ(sortedElements(mesh.pieces), view.pieces);
}

INSTANTIATE_TEST_SUITE_P(GmshMeshes, MeshioComparison,
                         testing::Values("quad_22.msh", "quad_41b.msh", "quad_o2_41.msh", "quad_o2_22b.msh",
                                         "cube_41.msh", "cube_22b.msh", "cube_o2_41.msh", "cube_o2_41b.msh",
                                         "line_41.msh", "line_22.msh", "solid_22.msh", "solid_41b.msh",
                                         "solid_o2_22b.msh", "solid_o2_41b.msh", "skewplate_s2_41b.msh"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           return name.substr(0, name.size() - 4);
                         });

// --- physical groups ----------------------------------------------------------------

std::vector<int> nodesOf(const ElementList& list, std::size_t e) {
  return std::vector<int>(list.nodesOf(e), list.nodesOf(e) + list.nodeCount(e));
}

// square.geo: the surface in groups 7 and 8, the bottom edge in 3 and 4,
// the right edge in 4, the corner point in 5.
class SquareGroups : public testing::TestWithParam<const char*> {};

TEST_P(SquareGroups, ElementsOfSeveralGroupsAreOneCellAndOnePiecePerGroup) {
  const Mesh mesh = readTestMesh(GetParam());
  const std::map<std::pair<int, int>, std::string> names{{{0, 5}, "corner"},     {{1, 3}, "bottom"},
                                                          {{1, 4}, "bottom_right"}, {{2, 7}, "plate"},
                                                          {{2, 8}, "plate_copy"}};
  EXPECT_EQ(mesh.groupNames, names);
  EXPECT_EQ(mesh.dim, 2);
  ASSERT_GT(mesh.cells.size(), 0u);
  for (std::size_t e = 0; e < mesh.cells.size(); ++e) EXPECT_EQ(mesh.cells.group[e], 7) << "cell " << e;

  // Each bottom segment (group 3) is also a piece of group 4, with the same
  // nodes; group 4 holds the right edge too, as many segments again.
  std::multiset<std::vector<int>> bottom, bottomRight;
  std::vector<std::size_t> corner;
  for (std::size_t e = 0; e < mesh.pieces.size(); ++e) {
    const int g = mesh.pieces.group[e];
    if (g == 3) bottom.insert(nodesOf(mesh.pieces, e));
    if (g == 4) bottomRight.insert(nodesOf(mesh.pieces, e));
    if (g == 5) corner.push_back(e);
    ASSERT_TRUE(g == 3 || g == 4 || g == 5) << "piece " << e << " in group " << g;
  }
  ASSERT_FALSE(bottom.empty());
  EXPECT_EQ(bottomRight.size(), 2 * bottom.size());
  for (const std::vector<int>& segment : bottom) {
    EXPECT_EQ(bottomRight.count(segment), 1u);
    for (const int n : segment) EXPECT_EQ(mesh.point(static_cast<std::size_t>(n))[1], 0.0) << "node off the bottom";
  }
  ASSERT_EQ(corner.size(), 1u);
  EXPECT_EQ(mesh.pieces.code[corner[0]], 15);
  const double* origin = mesh.point(static_cast<std::size_t>(mesh.pieces.nodesOf(corner[0])[0]));
  EXPECT_EQ(std::vector<double>(origin, origin + 3), std::vector<double>(3, 0.0));
}

INSTANTIATE_TEST_SUITE_P(GmshMeshes, SquareGroups,
                         testing::Values("square_22.msh", "square_22b.msh", "square_41.msh", "square_41b.msh"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           return name.substr(0, name.size() - 4);
                         });

// saveall.geo: every element saved, groups on two faces and an edge only.
TEST(MeshReader, DomainIsTheHighestDimensionWithAGroupAndOtherElementsAreLeftOut) {
  for (const char* file : {"saveall_41.msh", "saveall_41b.msh"}) {
    SCOPED_TRACE(file);
    const Mesh mesh = readTestMesh(file);
    EXPECT_EQ(mesh.dim, 2);
    std::set<int> cellGroups, pieceCodes;
    for (std::size_t e = 0; e < mesh.cells.size(); ++e) {
      EXPECT_EQ(mesh.cells.code[e], 2);
      cellGroups.insert(mesh.cells.group[e]);
    }
    EXPECT_EQ(cellGroups, (std::set<int>{2, 3}));
    for (std::size_t e = 0; e < mesh.pieces.size(); ++e) {
      EXPECT_EQ(mesh.pieces.group[e], 4);
      pieceCodes.insert(mesh.pieces.code[e]);
    }
    EXPECT_EQ(pieceCodes, std::set<int>{1});
    // The nodes of the left-out tetrahedra and faces stay.
    EXPECT_EQ(mesh.nodeCount(), 14u);
  }
}

// --- element codes ------------------------------------------------------------------

TEST(MeshReader, EveryElementCodeAppearsWithItsNodeCount) {
  std::set<int> seen;
  for (const char* file : {"square_41b.msh", "square_o2_41b.msh", "quad_41b.msh", "quad_o2_41b.msh", "cube_41b.msh",
                           "cube_o2_41b.msh", "line_41b.msh", "solid_41b.msh", "solid_o2_41b.msh", "solid_s2_41b.msh",
                           "skewplate_s2_41b.msh"}) {
    const Mesh mesh = readTestMesh(file);
    for (const ElementList* list : {&mesh.cells, &mesh.pieces}) {
      for (std::size_t e = 0; e < list->size(); ++e) {
        const ElementKind* kind = findElementKind(list->code[e]);
        ASSERT_NE(kind, nullptr) << file;
        EXPECT_EQ(list->nodeCount(e), kind->meshNpe) << file << ": " << kind->label;
        if (list == &mesh.cells) {
          EXPECT_EQ(kind->nDim, mesh.dim) << file << ": " << kind->label;
        } else {
          EXPECT_LT(kind->nDim, mesh.dim) << file << ": " << kind->label;
        }
        for (int k = 0; k < list->nodeCount(e); ++k)
          ASSERT_LT(static_cast<std::size_t>(list->nodesOf(e)[k]), mesh.nodeCount()) << file;
        seen.insert(kind->code);
      }
    }
  }
  std::set<int> all;
  for (int k = 0; k < N_ELEMENT_KINDS; ++k) all.insert(ELEMENT_KINDS[k].code);
  EXPECT_EQ(seen, all);
}

// --- node tags ----------------------------------------------------------------------

std::int64_t scatter(std::int64_t t) { return 1 + (t * 48271) % 100003; }  // msh_tools.py scatter
std::int64_t spread(std::int64_t t) { return 3 * t; }                       // msh_tools.py spread
std::int64_t same(std::int64_t t) { return t; }

struct Renumbered {
  const char* file;
  const char* original;
  std::int64_t (*tagOf)(std::int64_t);
};

class RenumberedNodes : public testing::TestWithParam<Renumbered> {};

// The renumbered file gives the original mesh: nodes in ascending tag order,
// each element on the nodes of the renumbered tags of its original nodes.
TEST_P(RenumberedNodes, GiveTheOriginalMeshInAscendingTagOrder) {
  const Mesh mesh = readTestMesh(GetParam().file);
  const Mesh original = readTestMesh(GetParam().original);
  const auto tagOf = GetParam().tagOf;
  ASSERT_EQ(mesh.nodeCount(), original.nodeCount());
  EXPECT_TRUE(std::is_sorted(mesh.nodeTag.begin(), mesh.nodeTag.end()));
  std::map<std::int64_t, std::size_t> indexOfTag;
  for (std::size_t i = 0; i < mesh.nodeCount(); ++i) indexOfTag[mesh.nodeTag[i]] = i;
  auto renumbered = [&](std::size_t originalIndex) { return indexOfTag.at(tagOf(original.nodeTag[originalIndex])); };
  for (std::size_t i = 0; i < original.nodeCount(); ++i)
    for (int d = 0; d < 3; ++d) EXPECT_EQ(mesh.point(renumbered(i))[d], original.point(i)[d]) << "node " << i;

  for (const auto& [list, reference] : {std::pair(&mesh.cells, &original.cells), std::pair(&mesh.pieces, &original.pieces)}) {
    ASSERT_EQ(list->size(), reference->size());
    EXPECT_EQ(list->code, reference->code);
    EXPECT_EQ(list->group, reference->group);
    EXPECT_EQ(list->offset, reference->offset);
    for (std::size_t k = 0; k < reference->nodes.size(); ++k)
      EXPECT_EQ(static_cast<std::size_t>(list->nodes[k]), renumbered(static_cast<std::size_t>(reference->nodes[k])));
  }
}

INSTANTIATE_TEST_SUITE_P(HandEdited, RenumberedNodes,
                         testing::Values(Renumbered{"square_scatter_22.msh", "square_22.msh", scatter},
                                         Renumbered{"square_scatter_41.msh", "square_41.msh", scatter},
                                         Renumbered{"square_spread_41.msh", "square_41.msh", spread},
                                         Renumbered{"square_reversed_22.msh", "square_22.msh", same}),
                         [](const testing::TestParamInfo<Renumbered>& info) {
                           std::string name = info.param.file;
                           return name.substr(0, name.size() - 4);
                         });

TEST(MeshReader, KeepsNodesNoElementUsesAndReadsCrLfLinesAndUnknownSections) {
  const std::string text =
      "$MeshFormat\r\n2.2 0 8\r\n$EndMeshFormat\r\n"
      "$Comments\r\nwritten by hand\r\n$EndComments\r\n"
      "$Nodes\r\n4\r\n10 0 0 0\r\n20 1 0 0\r\n30 0 1 0\r\n40 5 5 5\r\n$EndNodes\r\n"
      "$Elements\r\n1\r\n1 2 2 1 1 10 20 30\r\n$EndElements\r\n";
  const Mesh mesh = thermal::parseMesh(text.data(), text.size(), "hand.msh");
  EXPECT_EQ(mesh.file, "hand.msh");
  EXPECT_EQ(mesh.nodeTag, (std::vector<std::int64_t>{10, 20, 30, 40}));
  EXPECT_EQ(mesh.cells.nodes, (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_EQ(mesh.cells.tag, std::vector<std::int64_t>{1});
  EXPECT_EQ(mesh.point(3)[2], 5.0);
  EXPECT_EQ(mesh.pieces.size(), 0u);
  EXPECT_EQ(mesh.pieces.offset, std::vector<std::int64_t>{0});
}

// --- threads and chunks -----------------------------------------------------------------

TEST(MeshReader, RecordIsTheSameForEveryThreadCountAndChunkSize) {
  const int threads = omp_get_max_threads();
  for (const char* file : {"square_scatter_41.msh", "square_22.msh", "cube_o2_22.msh", "cube_o2_22b.msh",
                           "cube_o2_41.msh", "cube_o2_41b.msh", "saveall_41.msh"}) {
    const std::string bytes = fileBytes(file);
    omp_set_num_threads(1);
    const Mesh reference = thermal::parseMesh(bytes.data(), bytes.size(), file);
    for (const int n : {1, 2, 5}) {
      for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{1000}}) {
        SCOPED_TRACE(std::string(file) + ", " + std::to_string(n) + " threads, chunks of " + std::to_string(chunk));
        omp_set_num_threads(n);
        const Mesh mesh = thermal::parseMesh(bytes.data(), bytes.size(), file, thermal::MeshReadOptions{chunk});
        expectSameRecord(mesh, reference, 0.0, true);
      }
    }
  }
  omp_set_num_threads(threads);
}

TEST(MeshReader, FileErrorsNameThePath) {
  const auto messageOf = [](const std::string& path) {
    try {
      thermal::readMesh(path);
    } catch (const thermal::InputError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(messageOf("/nonexistent/mesh.msh"), "/nonexistent/mesh.msh: cannot open the mesh file: No such file or directory");
  EXPECT_EQ(messageOf(MESH_TEST_DIR), std::string(MESH_TEST_DIR) + ": the mesh file is not a regular file");
  EXPECT_EQ(messageOf("/dev/null"), "/dev/null: the mesh file is not a regular file");
}

}  // namespace
