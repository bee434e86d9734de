#pragma once
// Helpers of the mesh reader tests: test mesh files and record comparison.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "mesh/Mesh.h"

namespace meshtest {

inline std::string meshPath(const std::string& name) { return std::string(MESH_TEST_DIR) + "/" + name; }

// The bytes of a test mesh file.
inline std::string fileBytes(const std::string& name) {
  std::ifstream in(meshPath(name), std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << meshPath(name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void expectSameList(const thermal::ElementList& a, const thermal::ElementList& b, bool tags,
                           const char* what) {
  EXPECT_EQ(a.code, b.code) << what;
  EXPECT_EQ(a.offset, b.offset) << what;
  EXPECT_EQ(a.nodes, b.nodes) << what;
  EXPECT_EQ(a.group, b.group) << what;
  if (tags) {
    EXPECT_EQ(a.tag, b.tag) << what;
  }
}

// a and b hold the same mesh: coordinates equal up to tol relative to
// max(1, |x|) (0: bit for bit); element tags compared when tags is set.
inline void expectSameRecord(const thermal::Mesh& a, const thermal::Mesh& b, double tol, bool tags) {
  EXPECT_EQ(a.dim, b.dim);
  EXPECT_EQ(a.nodeTag, b.nodeTag);
  ASSERT_EQ(a.xyz.size(), b.xyz.size());
  for (std::size_t i = 0; i < a.xyz.size(); ++i) {
    if (tol == 0.0)
      ASSERT_EQ(a.xyz[i], b.xyz[i]) << "coordinate " << i % 3 << " of node " << i / 3;
    else
      ASSERT_NEAR(a.xyz[i], b.xyz[i], tol * std::max(1.0, std::abs(a.xyz[i])))
          << "coordinate " << i % 3 << " of node " << i / 3;
  }
  expectSameList(a.cells, b.cells, tags, "cells");
  expectSameList(a.pieces, b.pieces, tags, "pieces");
  EXPECT_EQ(a.groupNames, b.groupNames);
}

}  // namespace meshtest
