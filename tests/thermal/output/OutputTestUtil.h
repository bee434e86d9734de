#pragma once
// Helpers of the result writer tests: hand-built meshes, a fresh folder per
// test, and the independent readers (meshio through Debian's python, gmsh in
// batch mode) run as commands.

#include "mesh/Mesh.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

namespace thermal::test {

inline void addNode(Mesh& mesh, std::int64_t tag, double x, double y, double z) {
  mesh.nodeTag.push_back(tag);
  mesh.xyz.insert(mesh.xyz.end(), {x, y, z});
}

inline void addElement(ElementList& list, int code, int group, std::initializer_list<int> nodes) {
  if (list.offset.empty()) list.offset.push_back(0);
  list.code.push_back(static_cast<std::uint8_t>(code));
  list.nodes.insert(list.nodes.end(), nodes.begin(), nodes.end());
  list.offset.push_back(static_cast<std::int64_t>(list.nodes.size()));
  list.group.push_back(group);
  list.tag.push_back(static_cast<std::int64_t>(list.size()));
}

// An n x n square of 2 n^2 triangles, region 1, node tags from 1.
inline Mesh triangleGrid(int n) {
  Mesh mesh;
  mesh.file = "grid";
  mesh.dim = 2;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) addNode(mesh, j * (n + 1) + i + 1, double(i) / n, double(j) / n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
      addElement(mesh.cells, 2, 1, {a, b, d});
      addElement(mesh.cells, 2, 1, {a, d, c});
    }
  return mesh;
}

// An empty folder for the running test, in the working directory.
inline std::string freshFolder() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  const std::filesystem::path folder = std::filesystem::current_path() / "output" / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string();
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct CommandResult {
  int status;       // exit status, -1 when the command did not end normally
  std::string out;  // standard output
};

inline CommandResult runCommand(const std::string& command) {
  CommandResult result{-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) result.out.append(buf, n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

inline bool pythonHasMeshio() {
  static const bool has =
      runCommand(PYTHON_EXE " -c 'import meshio' > /dev/null 2>&1").status == 0;
  return has;
}

// What meshio read from a file, as read_results.py prints it.
struct MeshioDump {
  std::vector<double> points;                                           // 3 per point
  std::vector<std::pair<std::string, std::vector<std::int64_t>>> cells; // type, nodes
  std::map<std::string, std::vector<double>> pointData;
  std::map<std::string, std::vector<double>> cellData;  // blocks joined in order
  std::map<std::string, std::vector<double>> fieldData; // gmsh physical names: tag, dim
  std::vector<std::string> cellTypes() const {
    std::vector<std::string> types;
    for (const auto& c : cells) types.push_back(c.first);
    return types;
  }
};

// Runs read_results.py on path; kind is "vtu" or "msh". Fails the test and
// returns an empty dump when the reader fails.
inline MeshioDump readWithMeshio(const std::string& kind, const std::string& path) {
  const CommandResult r = runCommand(PYTHON_EXE " " OUTPUT_TEST_DIR "/read_results.py " + kind +
                                     " '" + path + "'");
  MeshioDump dump;
  EXPECT_EQ(r.status, 0) << "meshio could not read " << path;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string what, name;
    in >> what;
    if (what == "points") {
      for (double v; in >> v;) dump.points.push_back(v);
    } else if (what == "cells") {
      in >> name;
      dump.cells.push_back({name, {}});
      for (std::int64_t v; in >> v;) dump.cells.back().second.push_back(v);
    } else {
      in >> name;
      int block = 0;
      if (what == "cell_data") in >> block;
      auto& values = what == "point_data"  ? dump.pointData[name]
                     : what == "cell_data" ? dump.cellData[name]
                                           : dump.fieldData[name];
      for (double v; in >> v;) values.push_back(v);
    }
  }
  return dump;
}

// Nodes of VTK's second-order cells that lie at the mean of other nodes of
// the cell, by meshio cell name: {node, the nodes it is the mean of}. The
// order is VTK's (vtkQuadraticEdge, vtkQuadraticTriangle, vtkBiQuadraticQuad,
// vtkQuadraticTetra), which meshio keeps for every format it reads.
inline const std::map<std::string, std::vector<std::pair<int, std::vector<int>>>>& vtkMeanNodes() {
  static const std::map<std::string, std::vector<std::pair<int, std::vector<int>>>> table{
      {"line3", {{2, {0, 1}}}},
      {"triangle6", {{3, {0, 1}}, {4, {1, 2}}, {5, {2, 0}}}},
      {"quad9", {{4, {0, 1}}, {5, {1, 2}}, {6, {2, 3}}, {7, {3, 0}}, {8, {0, 1, 2, 3}}}},
      {"tetra10", {{4, {0, 1}}, {5, {1, 2}}, {6, {2, 0}}, {7, {0, 3}}, {8, {1, 3}}, {9, {2, 3}}}},
  };
  return table;
}

// Checks, on straight-sided cells, that every mid-edge and centre node is
// where VTK's order puts it; returns the number of second-order cells seen.
inline int expectVtkNodeOrder(const MeshioDump& dump) {
  int checked = 0;
  for (const auto& [type, nodes] : dump.cells) {
    const auto kind = vtkMeanNodes().find(type);
    if (kind == vtkMeanNodes().end()) continue;
    const std::size_t npe = static_cast<std::size_t>(kind->second.back().first + 1);
    for (std::size_t e = 0; e * npe < nodes.size(); ++e, ++checked) {
      const std::int64_t* cell = nodes.data() + e * npe;
      for (const auto& [node, parents] : kind->second)
        for (int d = 0; d < 3; ++d) {
          double mean = 0.0;
          for (const int p : parents) mean += dump.points[3 * cell[p] + d];
          mean /= static_cast<double>(parents.size());
          EXPECT_DOUBLE_EQ(dump.points[3 * cell[node] + d], mean)
              << type << " cell " << e << ": node " << node << " coordinate " << d;
        }
    }
  }
  return checked;
}

}  // namespace thermal::test
