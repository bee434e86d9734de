#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "AMG.h"
#include "FeModel.h"
#include "SLAF.h"
#include "Solver.h"
#include "test_util.h"

using namespace linalg;

// amg on heat-conduction matrices of real gmsh meshes: linear triangles or
// tetrahedra, conductivity 1, assembled here in a few lines.

namespace {

struct Mesh {
  std::vector<double> x, y, z;
  int domainType = 0;
  std::vector<std::vector<int>> domain;                // 0-based nodes
  std::vector<std::pair<int, std::vector<int>>> bound;  // group, nodes
};

// Reads the $Nodes and $Elements sections of an MSH 2.2 ASCII file; the
// highest element type is the domain, the others the boundary.
Mesh readMesh(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  Mesh m;
  std::string line;
  std::vector<std::pair<int, std::vector<int>>> all;  // type, group + nodes
  while (std::getline(in, line)) {
    if (line == "$Nodes") {
      int n = 0;
      in >> n;
      m.x.resize(n);
      m.y.resize(n);
      m.z.resize(n);
      for (int i = 0; i < n; ++i) {
        int tag = 0;
        in >> tag >> m.x[i] >> m.y[i] >> m.z[i];
      }
    } else if (line == "$Elements") {
      int n = 0;
      in >> n;
      std::getline(in, line);
      for (int i = 0; i < n; ++i) {
        std::getline(in, line);
        std::istringstream ls(line);
        int tag = 0, type = 0, ntags = 0, group = 0, t = 0;
        ls >> tag >> type >> ntags >> group;
        for (int k = 1; k < ntags; ++k) ls >> t;
        std::vector<int> nodes{group};
        while (ls >> t) nodes.push_back(t - 1);
        all.push_back({type, nodes});
        m.domainType = std::max(m.domainType, type);
      }
    }
  }
  for (const auto& e : all) {
    std::vector<int> nodes(e.second.begin() + 1, e.second.end());
    if (e.first == m.domainType)
      m.domain.push_back(nodes);
    else
      m.bound.push_back({e.second[0], nodes});
  }
  return m;
}

struct System {
  int n = 0;
  std::vector<int> r, c;
  std::vector<double> v, b;
};

// Element conductivity matrix of a linear triangle (type 2) or
// tetrahedron (type 4): measure * grad N_i . grad N_j.
std::vector<double> elementMatrix(const Mesh& m, const std::vector<int>& e) {
  const int np = int(e.size());
  std::vector<std::vector<double>> g(np, std::vector<double>(3, 0.0));
  double measure = 0.0;
  if (np == 3) {
    const double x1 = m.x[e[0]], y1 = m.y[e[0]], x2 = m.x[e[1]],
                 y2 = m.y[e[1]], x3 = m.x[e[2]], y3 = m.y[e[2]];
    const double det = (x2 - x1) * (y3 - y1) - (x3 - x1) * (y2 - y1);
    measure = std::fabs(det) / 2.0;
    g[0] = {(y2 - y3) / det, (x3 - x2) / det, 0.0};
    g[1] = {(y3 - y1) / det, (x1 - x3) / det, 0.0};
    g[2] = {(y1 - y2) / det, (x2 - x1) / det, 0.0};
  } else {
    double j[3][3];
    for (int k = 0; k < 3; ++k) {
      j[k][0] = m.x[e[k + 1]] - m.x[e[0]];
      j[k][1] = m.y[e[k + 1]] - m.y[e[0]];
      j[k][2] = m.z[e[k + 1]] - m.z[e[0]];
    }
    const double det = j[0][0] * (j[1][1] * j[2][2] - j[1][2] * j[2][1]) -
                       j[0][1] * (j[1][0] * j[2][2] - j[1][2] * j[2][0]) +
                       j[0][2] * (j[1][0] * j[2][1] - j[1][1] * j[2][0]);
    measure = std::fabs(det) / 6.0;
    // Rows of J^-1 transposed: gradients of N_1..N_3; N_0 = -(sum).
    double inv[3][3];
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) {
        const int a1 = (a + 1) % 3, a2 = (a + 2) % 3;
        const int b1 = (b + 1) % 3, b2 = (b + 2) % 3;
        inv[b][a] = (j[a1][b1] * j[a2][b2] - j[a1][b2] * j[a2][b1]) / det;
      }
    for (int k = 0; k < 3; ++k) {
      for (int d = 0; d < 3; ++d) g[k + 1][d] = inv[d][k];
    }
    for (int d = 0; d < 3; ++d) g[0][d] = -(g[1][d] + g[2][d] + g[3][d]);
  }
  std::vector<double> k(np * np);
  for (int a = 0; a < np; ++a)
    for (int b = 0; b < np; ++b)
      k[a * np + b] =
          measure * (g[a][0] * g[b][0] + g[a][1] * g[b][1] + g[a][2] * g[b][2]);
  return k;
}

// Conductivity matrix plus shift * I in CSR form with ascending columns.
// Penalty rows as the heat solver imposes them: for each boundary element
// of a group with a prescribed value, its first node's diagonal becomes
// 1e32 and its right-hand side value * 1e32. Other rows get the load 1.
System assemble(const Mesh& m, const std::map<int, double>& prescribed,
                const double shift) {
  const int n = int(m.x.size());
  std::vector<std::map<int, double>> rows(n);
  for (const auto& e : m.domain) {
    const std::vector<double> k = elementMatrix(m, e);
    const int np = int(e.size());
    for (int a = 0; a < np; ++a)
      for (int b = 0; b < np; ++b) rows[e[a]][e[b]] += k[a * np + b];
  }
  System s;
  s.n = n;
  s.b.assign(n, 1.0);
  for (int i = 0; i < n; ++i) rows[i][i] += shift;
  for (const auto& be : m.bound) {
    const auto p = prescribed.find(be.first);
    if (p == prescribed.end()) continue;
    rows[be.second[0]][be.second[0]] = 1e32;
    s.b[be.second[0]] = p->second * 1e32;
  }
  s.r.push_back(0);
  for (int i = 0; i < n; ++i) {
    for (const auto& e : rows[i]) {
      s.c.push_back(e.first);
      s.v.push_back(e.second);
    }
    s.r.push_back(int(s.c.size()));
  }
  return s;
}

// Printed norms of one amg run with tol 0 (always 50 cycles): their number,
// the first and last, and the first cycle whose norm is at most 1e-8 times
// the first one (0 when none is).
struct CycleNorms {
  int cycles = 0;
  int reached = 0;
  double first = 0.0;
  double last = 0.0;
};

CycleNorms runAmg(const int* r, const int* c, const double* v, const double* b,
                  const int n) {
  std::vector<double> x(n, 0.0);
  // The norm is absolute and the loop starts from 1.0, so with penalty
  // rows (norms near 1e32) only tol 0 runs cycles: read the printed
  // norms. The penalty rows are met within rounding by the first sweep,
  // so the fall is measured from the norm after the first cycle.
  testing::internal::CaptureStdout();
  amg(r, c, v, x.data(), b, n, 0.25, 0.0);
  std::istringstream out(testing::internal::GetCapturedStdout());
  CycleNorms norms;
  std::string word;
  double err = 0.0;
  while (out >> word >> err) {
    EXPECT_EQ("error:", word);
    norms.cycles += 1;
    if (norms.cycles == 1) norms.first = err;
    if (norms.reached == 0 && err <= 1e-8 * norms.first)
      norms.reached = norms.cycles;
    norms.last = err;
  }
  return norms;
}

}  // namespace

TEST(AmgMesh, ResidualFallsByEightOrdersWithinFiftyCycles) {
  const struct {
    const char* mesh;
    std::map<int, double> prescribed;
    double shift;
  } cases[] = {
      {"amg_plate.msh", {{1, 0.0}, {2, 1.0}}, 0.0},  // penalty rows
      {"amg_plate.msh", {}, 1e-3},                   // SPD shift, no penalty
      {"amg_cube.msh", {{1, 0.0}, {2, 1.0}}, 0.0},
      {"amg_cube.msh", {}, 1e-3},
  };
  for (const auto& t : cases) {
    const Mesh m = readMesh(test_util::meshPath(t.mesh));
    const System s = assemble(m, t.prescribed, t.shift);
    const CycleNorms norms = runAmg(s.r.data(), s.c.data(), s.v.data(),
                                    s.b.data(), s.n);
    EXPECT_EQ(50, norms.cycles) << t.mesh;
    EXPECT_GT(norms.reached, 0) << t.mesh << " shift " << t.shift << ": "
                                << norms.first << " -> " << norms.last;
    EXPECT_LE(norms.reached, 20) << t.mesh << " shift " << t.shift;
  }
}

// The same on the systems that the heat solver itself assembles: steady
// conductivity with penalty rows, and the transient matrix dt K + M (an SPD
// shift of K, up to the sign of the element orientation) with a flux load.
TEST(AmgMesh, SolvesTheHeatSolverSystems) {
  const struct {
    const char* mesh;
    bool transient;
  } cases[] = {
      {"amg_plate.msh", false},
      {"amg_plate.msh", true},
      {"amg_cube.msh", false},
      {"amg_cube.msh", true},
  };
  for (const auto& t : cases) {
    std::string path = test_util::meshPath(t.mesh);
    FeModel model(&path[0]);
    int dirGroups[] = {1, 2};
    double dirValues[] = {0.0, 1.0};
    int fluxGroups[] = {2};
    double fluxValues[] = {1.0};
    model.time = t.transient;
    model.dt = 0.01;
    model.steps = 1;
    if (t.transient) {
      model.nHFGrps = 1;
      model.heatFluxGrps = fluxGroups;
      model.heatFluxVals = fluxValues;
    } else {
      model.nDirGrps = 2;
      model.dirichletGrps = dirGroups;
      model.dirichletVals = dirValues;
    }
    {
      SolverHeat solver(model);
      solver.assembleGAM();
      solver.assembleGRHSV();
      solver.dirichletBC();
      const CycleNorms norms = runAmg(solver.nrow, solver.ncol, solver.A,
                                      solver.b, solver.neq);
      EXPECT_EQ(50, norms.cycles) << t.mesh;
      EXPECT_GT(norms.reached, 0) << t.mesh << " transient " << t.transient
                                  << ": " << norms.first << " -> " << norms.last;
    }
    // The lists are the test's own: detach them before the release.
    model.nDirGrps = model.nHFGrps = 0;
    model.dirichletGrps = model.heatFluxGrps = nullptr;
    model.dirichletVals = model.heatFluxVals = nullptr;
    model.deleteModel();
  }
}
