#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Element.h"
#include "FeConst.h"
#include "FeModel.h"
#include "InputError.h"
#include "PCG.h"
#include "Solver.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;

using test_util::CaptureCout;
using test_util::meshPath;
using test_util::readFile;
using test_util::writeTempMesh;

// A model read from a mesh file, with the parameters and boundary lists set
// by the test. The lists belong to this object; they are detached again
// before the record releases its own arrays.
class Model {
public:
  explicit Model(const std::string& meshFile, bool temporary = false)
      : path(meshFile), ownsFile(temporary), fem(&path[0]) {
    fem.E = fem.mu = fem.alpha = fem.T = 0.0;
    fem.dt = 0.0;
    fem.steps = 0;
    fem.time = false;
    saved = {fem.dirichletGrps, fem.heatFluxGrps, fem.dirichletVals, fem.heatFluxVals,
             fem.nDirGrps, fem.nHFGrps};
  }
  static Model* fromText(const std::string& text) {
    return new Model(writeTempMesh(text), true);
  }
  ~Model() {
    fem.dirichletGrps = saved.dg;
    fem.heatFluxGrps = saved.fg;
    fem.dirichletVals = saved.dv;
    fem.heatFluxVals = saved.fv;
    fem.nDirGrps = saved.nd;
    fem.nHFGrps = saved.nf;
    fem.deleteModel();
    if (ownsFile) std::remove(path.c_str());
  }
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  void transient(double dt, int steps) {
    fem.time = true;
    fem.dt = dt;
    fem.steps = steps;
  }
  void dirichlet(std::vector<int> g, std::vector<double> v) {
    dirG = std::move(g);
    dirV = std::move(v);
    fem.nDirGrps = static_cast<int>(dirG.size());
    fem.dirichletGrps = dirG.data();
    fem.dirichletVals = dirV.data();
  }
  void flux(std::vector<int> g, std::vector<double> v) {
    fluxG = std::move(g);
    fluxV = std::move(v);
    fem.nHFGrps = static_cast<int>(fluxG.size());
    fem.heatFluxGrps = fluxG.data();
    fem.heatFluxVals = fluxV.data();
  }

  std::string path;
  bool ownsFile;
  FeModel fem;

private:
  struct {
    int* dg;
    int* fg;
    double* dv;
    double* fv;
    int nd;
    int nf;
  } saved;
  std::vector<int> dirG, fluxG;
  std::vector<double> dirV, fluxV;
};

// The line mesh of two first-order elements, nodes at x = 0, 1, 2; its end
// points are point elements of groups 1 and 2, listed before the lines.
const char* const TWO_LINES =
    "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n"
    "$Nodes\n3\n1 0 0 0\n2 1 0 0\n3 2 0 0\n$EndNodes\n"
    "$Elements\n4\n"
    "1 15 2 1 1 1\n"
    "2 15 2 2 2 3\n"
    "3 1 2 3 1 1 2\n"
    "4 1 2 3 1 2 3\n"
    "$EndElements\n";

// Two first-order triangles over a square, node 4 raised to z = 0.5.
const char* const TWO_TRIANGLES =
    "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n"
    "$Nodes\n4\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0.5\n$EndNodes\n"
    "$Elements\n2\n"
    "1 2 2 1 1 1 2 3\n"
    "2 2 2 1 1 1 3 4\n"
    "$EndElements\n";

// A closed fan of m triangles around node 1: node 1 couples to m others.
std::string fanMesh(int m) {
  std::ostringstream s;
  s << "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$Nodes\n" << m + 1 << "\n1 0 0 0\n";
  for (int k = 0; k < m; ++k) {
    const double a = 2 * M_PI * k / m;
    s << k + 2 << " " << std::cos(a) << " " << std::sin(a) << " 0\n";
  }
  s << "$EndNodes\n$Elements\n" << m << "\n";
  for (int k = 0; k < m; ++k)
    s << k + 1 << " 2 2 1 1 1 " << k + 2 << " " << (k + 1) % m + 2 << "\n";
  s << "$EndElements\n";
  return s.str();
}

std::vector<int> ints(const int* a, int n) { return std::vector<int>(a, a + n); }
std::vector<double> doubles(const double* a, int n) { return std::vector<double>(a, a + n); }

// Builds an Element of code typ from node tags, as assembly does.
Element elementOf(const FeModel& m, int typ, const int* tags) {
  Element e(typ);
  for (int l = 0; l < e.Npe; ++l) {
    e.nodes[l] = tags[l];
    e.xpts[l] = m.xpoints[tags[l] - 1];
    e.ypts[l] = m.ypoints[tags[l] - 1];
    e.zpts[l] = m.zpoints[tags[l] - 1];
  }
  return e;
}

// Integral of the nodal field over the domain: the sum of M temp.
double integral(const FeModel& m, const double* temp) {
  double s = 0.0;
  for (int k = 0; k < m.Ne; ++k) {
    Element e = elementOf(m, m.Type, m.connect[k]);
    e.massMatrix();
    for (int i = 0; i < e.Npe; ++i)
      for (int j = 0; j < e.Npe; ++j) s += e.mmat[i][j] * temp[e.nodes[j] - 1];
  }
  return s;
}

void expectTailFree(const SolverHeat& s) {
  const long cap = static_cast<long>(s.neq) * MAX_NNZ;
  for (long p = s.nrow[s.neq]; p < cap; ++p) {
    ASSERT_EQ(-1, s.ncol[p]) << "slot " << p;
    ASSERT_EQ(0.0, s.A[p]) << "slot " << p;
  }
}

// The slot-by-slot assembly in its literal form, kept as the reference for
// SolverHeat::assembleGAM: every contribution scans the 130 reserved slots
// of its row, then rows are counted, sorted by exchanges and compacted over
// the whole capacity. overflowNode is the node (1-based) of the first
// contribution that finds its row full; assembly stops there.
struct ReferenceMatrix {
  std::vector<int> nrow, ncol;
  std::vector<double> A;
  int overflowNode = 0;
};

ReferenceMatrix referenceAssembly(const FeModel& m) {
  const int neq = m.N;
  const std::size_t cap = static_cast<std::size_t>(neq) * MAX_NNZ;
  ReferenceMatrix ref{std::vector<int>(neq + 1, 0), std::vector<int>(cap, -1),
                      std::vector<double>(cap, 0.0)};
  int* ncol = ref.ncol.data();
  double* A = ref.A.data();
  for (int k = 0; k < m.Ne; ++k) {
    Element e = elementOf(m, m.Type, m.connect[k]);
    e.stiffnessMatrix();
    if (m.time) e.massMatrix();
    for (int i = 0; i < e.Npe; ++i)
      for (int j = 0; j < e.Npe; ++j) {
        const double v = m.time ? e.kmat[i][j] * m.dt + e.mmat[i][j] : e.kmat[i][j];
        const std::size_t row = static_cast<std::size_t>(e.nodes[i] - 1) * MAX_NNZ;
        const int c = e.nodes[j] - 1;
        int s = 0;
        while (s < MAX_NNZ && ncol[row + s] != -1 && ncol[row + s] != c) ++s;
        if (s == MAX_NNZ) {
          ref.overflowNode = e.nodes[i];
          return ref;
        }
        if (ncol[row + s] == -1) {
          ncol[row + s] = c;
          A[row + s] = v;
        } else {
          A[row + s] += v;
        }
      }
  }
  for (int i = 1; i <= neq; ++i) {
    const std::size_t row = static_cast<std::size_t>(i - 1) * MAX_NNZ;
    int count = 0;
    while (count < MAX_NNZ && ncol[row + count] != -1) ++count;
    ref.nrow[i] = ref.nrow[i - 1] + count;
  }
  for (int i = 0; i < neq; ++i) {
    int* cols = ncol + static_cast<std::size_t>(i) * MAX_NNZ;
    double* vals = A + static_cast<std::size_t>(i) * MAX_NNZ;
    const int count = ref.nrow[i + 1] - ref.nrow[i];
    for (int p = 1; p < count; ++p) {
      const int entry = cols[p];
      const double entryA = vals[p];
      int index = p;
      for (int j = p - 1; j >= 0; --j)
        if (cols[j] > entry) {
          cols[index] = cols[j];
          vals[index] = vals[j];
          cols[j] = entry;
          vals[j] = entryA;
          index = j;
        }
    }
  }
  std::size_t out = 0;
  for (std::size_t p = 0; p < cap; ++p)
    if (ncol[p] != -1) {
      ncol[out] = ncol[p];
      A[out] = A[p];
      ++out;
    }
  std::fill(ncol + out, ncol + cap, -1);
  std::fill(A + out, A + cap, 0.0);
  return ref;
}

// nrow, and ncol and A over every slot of the capacity, bit for bit (so
// -0.0 differs from 0.0).
void expectSameArrays(const ReferenceMatrix& ref, const SolverHeat& s) {
  ASSERT_EQ(ref.nrow, ints(s.nrow, s.neq + 1));
  const std::size_t cap = static_cast<std::size_t>(s.neq) * MAX_NNZ;
  for (std::size_t p = 0; p < cap; ++p) {
    ASSERT_EQ(ref.ncol[p], s.ncol[p]) << "slot " << p;
    ASSERT_EQ(0, std::memcmp(&ref.A[p], &s.A[p], sizeof(double)))
        << "slot " << p << ": " << ref.A[p] << " against " << s.A[p];
  }
}

std::string rowErrorMessage(const std::string& mesh, int node) {
  return mesh + ": node " + std::to_string(node) + " is coupled to more than 129 other nodes";
}

}  // namespace

TEST(SolverHeat, FreshSolverIsZeroed) {
  Model m(meshPath("solver_square1.msh"));
  SolverHeat s(m.fem);
  ASSERT_EQ(m.fem.N, s.neq);
  EXPECT_EQ(std::vector<int>(s.neq + 1, 0), ints(s.nrow, s.neq + 1));
  EXPECT_EQ(std::vector<int>(s.neq * MAX_NNZ, -1), ints(s.ncol, s.neq * MAX_NNZ));
  EXPECT_EQ(std::vector<double>(s.neq * MAX_NNZ, 0.0), doubles(s.A, s.neq * MAX_NNZ));
  EXPECT_EQ(std::vector<double>(s.neq, 0.0), doubles(s.temp, s.neq));
  EXPECT_EQ(std::vector<double>(s.neq, 0.0), doubles(s.b, s.neq));
  EXPECT_EQ(s.temp, s.getTemperature());
  // The copy shares the caller's arrays.
  EXPECT_EQ(m.fem.connect, s.fem.connect);
  EXPECT_EQ(m.fem.xpoints, s.fem.xpoints);
}

TEST(SolverFluid, FreshStorageAndSolveDoesNothing) {
  Model m(meshPath("solver_square1.msh"));
  SolverFluid s(m.fem);
  ASSERT_EQ(m.fem.N, s.neq);
  EXPECT_EQ(0, s.solve());
  EXPECT_EQ(std::vector<int>(s.neq + 1, 0), ints(s.nrow, s.neq + 1));
  EXPECT_EQ(std::vector<int>(s.neq * MAX_NNZ, -1), ints(s.ncol, s.neq * MAX_NNZ));
  EXPECT_EQ(std::vector<double>(s.neq * MAX_NNZ, 0.0), doubles(s.A, s.neq * MAX_NNZ));
  const std::vector<double> zeros(s.neq, 0.0);
  const double* arrays[] = {s.getUVelocity(), s.getVVelocity(), s.getWVelocity(),
                            s.getPressure(), s.b};
  for (const double* a : arrays)
    EXPECT_EQ(zeros, doubles(a, s.neq));
  EXPECT_EQ(s.u_vel, s.getUVelocity());
  EXPECT_EQ(s.pres, s.getPressure());
}

TEST(Assembly, TwoLineElementsGiveTheWorkedCsr) {
  std::unique_ptr<Model> m(Model::fromText(TWO_LINES));
  SolverHeat s(m->fem);
  s.assembleGAM();
  EXPECT_EQ((std::vector<int>{0, 2, 5, 7}), ints(s.nrow, 4));
  EXPECT_EQ((std::vector<int>{0, 1, 0, 1, 2, 1, 2}), ints(s.ncol, 7));
  const double expected[] = {1, -1, -1, 2, -1, -1, 1};
  for (int p = 0; p < 7; ++p) EXPECT_NEAR(expected[p], s.A[p], 1e-14) << "entry " << p;
  expectTailFree(s);
}

TEST(Assembly, PenaltyRowsOfTheWorkedLineMesh) {
  std::unique_ptr<Model> m(Model::fromText(TWO_LINES));
  m->dirichlet({1, 2}, {0, 1});
  SolverHeat s(m->fem);
  s.assembleGAM();
  const std::vector<double> assembled = doubles(s.A, 7);
  s.assembleGRHSV();
  s.dirichletBC();
  std::vector<double> expected = assembled;
  expected[0] = 1e32;  // (0, 0)
  expected[6] = 1e32;  // (2, 2)
  EXPECT_EQ(expected, doubles(s.A, 7));
  EXPECT_EQ((std::vector<double>{0, 0, 1e32}), doubles(s.b, 3));
}

// Runs check(model, solver) on every mesh after assembleGAM, steady (K),
// transient with dt 0 (exactly M) and transient with dt 0.25 (dt K + M).
template <std::size_t N, typename Check>
void forEachAssembly(const char* const (&meshes)[N], Check check) {
  const struct {
    bool time;
    double dt;
  } runs[] = {{false, 0.0}, {true, 0.0}, {true, 0.25}};
  for (const char* mesh : meshes)
    for (const auto& run : runs) {
      SCOPED_TRACE(std::string(mesh) + (run.time ? " transient dt " + std::to_string(run.dt) : " steady"));
      Model m(meshPath(mesh));
      if (run.time) m.transient(run.dt, 1);
      SolverHeat s(m.fem);
      s.assembleGAM();
      check(m, s);
    }
}

// Every stored entry equals the sum of its element contributions taken in
// element order and (i, j) order; rows ascend and hold exactly the coupled
// columns. Covers every element kind, steady (K), transient with dt 0
// (exactly M) and transient with dt 0.25 (dt K + M).
TEST(Assembly, EntriesAreElementSumsInOrder) {
  const char* meshes[] = {"solver_rod1.msh",  "solver_rod2.msh",  "solver_square1.msh",
                          "solver_square2.msh", "solver_quad1.msh", "solver_quad2.msh",
                          "solver_cube1.msh", "solver_cube2.msh"};
  forEachAssembly(meshes, [](Model& m, SolverHeat& s) {
    const FeModel& f = m.fem;
    std::vector<std::map<int, double>> dense(s.neq);
    for (int k = 0; k < f.Ne; ++k) {
      Element e = elementOf(f, f.Type, f.connect[k]);
      e.stiffnessMatrix();
      if (f.time) e.massMatrix();
      for (int i = 0; i < e.Npe; ++i)
        for (int j = 0; j < e.Npe; ++j) {
          const double v = f.time ? e.kmat[i][j] * f.dt + e.mmat[i][j] : e.kmat[i][j];
          auto& row = dense[e.nodes[i] - 1];
          auto it = row.find(e.nodes[j] - 1);
          if (it == row.end()) row[e.nodes[j] - 1] = v;
          else it->second += v;
        }
    }
    for (int r = 0; r < s.neq; ++r) {
      std::vector<std::pair<int, double>> stored, want(dense[r].begin(), dense[r].end());
      for (int p = s.nrow[r]; p < s.nrow[r + 1]; ++p) stored.emplace_back(s.ncol[p], s.A[p]);
      ASSERT_EQ(want, stored) << "row " << r;
    }
    expectTailFree(s);
  });
}

TEST(Assembly, SecondAssemblyAfterSolveRepeatsTheFirst) {
  Model m(meshPath("solver_square2.msh"));
  m.transient(0.1, 2);
  m.dirichlet({1, 2}, {0, 1});
  SolverHeat used(m.fem), fresh(m.fem);
  used.solve();
  used.assembleGAM();
  fresh.assembleGAM();
  const int cap = fresh.neq * MAX_NNZ;
  EXPECT_EQ(ints(fresh.nrow, fresh.neq + 1), ints(used.nrow, used.neq + 1));
  EXPECT_EQ(ints(fresh.ncol, cap), ints(used.ncol, cap));
  EXPECT_EQ(doubles(fresh.A, cap), doubles(used.A, cap));
}

// A second transient solve continues from the last field, so two solves of
// two steps give bit for bit the field of one solve of four steps.
TEST(Assembly, SecondTransientSolveContinuesTheSteps) {
  Model m(meshPath("solver_quad1.msh"));
  m.dirichlet({1}, {1});
  m.flux({3}, {2});
  m.transient(0.05, 2);
  SolverHeat twice(m.fem);
  const int first = twice.solve();
  const int second = twice.solve();
  m.fem.steps = 4;
  SolverHeat once(m.fem);
  EXPECT_EQ(second, once.solve());
  EXPECT_GT(first, 0);
  EXPECT_EQ(doubles(once.temp, once.neq), doubles(twice.temp, twice.neq));
}

TEST(Assembly, RowCapacityIsMaxNnzColumns) {
  {
    std::unique_ptr<Model> m(Model::fromText(fanMesh(MAX_NNZ - 1)));
    SolverHeat s(m->fem);
    s.assembleGAM();
    ASSERT_EQ(MAX_NNZ, s.nrow[1]);
    for (int p = 0; p < MAX_NNZ; ++p) EXPECT_EQ(p, s.ncol[p]);
  }
  std::unique_ptr<Model> m(Model::fromText(fanMesh(MAX_NNZ)));
  SolverHeat s(m->fem);
  try {
    s.assembleGAM();
    FAIL() << "no error for a row of 131 columns";
  } catch (const InputError& e) {
    EXPECT_EQ(m->path + ": node 1 is coupled to more than 129 other nodes", std::string(e.what()));
  }
}

// The complete arrays, every capacity slot, equal those of the slot-by-slot
// assembly bit for bit (the sign of zeros included) on every element kind,
// steady and transient, the negatively oriented linear tetrahedra of gmsh
// among them.
TEST(Assembly, ArraysMatchTheSlotBySlotAssemblyBitForBit) {
  const char* meshes[] = {"solver_rod1.msh",    "solver_rod2.msh",  "solver_square1.msh",
                          "solver_square2.msh", "solver_quad1.msh", "solver_quad2.msh",
                          "solver_cube1.msh",   "solver_cube2.msh", "solver_longrod.msh",
                          "amg_plate.msh",      "amg_cube.msh"};
  forEachAssembly(meshes, [](Model& m, SolverHeat& s) {
    const ReferenceMatrix ref = referenceAssembly(m.fem);
    ASSERT_EQ(0, ref.overflowNode);
    expectSameArrays(ref, s);
  });
}

// Two closed fans of 130 triangles, each centre numbered after its ring:
// ring 1 to 130 around node 131, ring 132 to 261 around node 262, whose
// fan is listed first. Both centres couple to 130 other nodes; the error
// names the one whose row fills first in element order, and the rows of
// the first ring are written before the overflow shows.
std::string twoFanMesh() {
  const int m = MAX_NNZ;
  std::ostringstream s;
  s << "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$Nodes\n" << 2 * (m + 1) << "\n";
  for (int f = 0; f < 2; ++f) {
    const int ring = 1 + f * (m + 1);
    for (int k = 0; k < m; ++k)
      s << ring + k << " " << 5 * f + std::cos(2 * M_PI * k / m) << " "
        << std::sin(2 * M_PI * k / m) << " 0\n";
    s << ring + m << " " << 5 * f << " 0 0\n";
  }
  s << "$EndNodes\n$Elements\n" << 2 * m << "\n";
  int tag = 1;
  for (int f : {1, 0}) {
    const int ring = 1 + f * (m + 1);
    for (int k = 0; k < m; ++k)
      s << tag++ << " 2 2 1 1 " << ring + m << " " << ring + k << " " << ring + (k + 1) % m << "\n";
  }
  s << "$EndElements\n";
  return s.str();
}

TEST(Assembly, FullRowsAndOverflowMatchTheSlotBySlotAssembly) {
  {
    SCOPED_TRACE("row of exactly 130 columns");
    std::unique_ptr<Model> m(Model::fromText(fanMesh(MAX_NNZ - 1)));
    SolverHeat s(m->fem);
    s.assembleGAM();
    expectSameArrays(referenceAssembly(m->fem), s);
  }
  std::unique_ptr<Model> m(Model::fromText(twoFanMesh()));
  const int lastCentre = 2 * (MAX_NNZ + 1);
  ASSERT_EQ(lastCentre, referenceAssembly(m->fem).overflowNode);
  SolverHeat s(m->fem);
  try {
    s.assembleGAM();
    FAIL() << "no error for rows of 131 columns";
  } catch (const InputError& e) {
    EXPECT_EQ(rowErrorMessage(m->path, lastCentre), std::string(e.what()));
  }
  // After the failure a smaller matrix, the first 10 triangles of the fan
  // around node 262, assembles from the free layout.
  s.fem.Ne = 10;
  s.assembleGAM();
  expectSameArrays(referenceAssembly(s.fem), s);
}

// Load vector and penalty rows on the worked line mesh (point groups 1 at
// node 1 and 2 at node 3, each point's load vector is 1).
TEST(BoundaryConditions, FluxAndPenaltyLists) {
  const struct {
    const char* name;
    std::vector<int> fluxG;
    std::vector<double> fluxV;
    std::vector<int> dirG;
    std::vector<double> dirV;
    std::vector<double> b;
    std::vector<int> penaltyRows;
  } cases[] = {
      {"no lists", {}, {}, {}, {}, {0, 0, 0}, {}},
      {"group listed twice gets both fluxes", {2, 2}, {1, 0.5}, {}, {}, {0, 0, 1.5}, {}},
      {"flux on both ends", {1, 2}, {-2, 3}, {}, {}, {-2, 0, 3}, {}},
      {"penalty replaces the flux", {2}, {5}, {2}, {3}, {0, 0, 3e32}, {2}},
      {"first matching position decides", {}, {}, {2, 2}, {1, 7}, {0, 0, 1e32}, {2}},
      {"group of no element", {9}, {4}, {9}, {4}, {0, 0, 0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Model> m(Model::fromText(TWO_LINES));
    m->flux(c.fluxG, c.fluxV);
    m->dirichlet(c.dirG, c.dirV);
    SolverHeat s(m->fem);
    s.assembleGAM();
    const std::vector<double> assembled = doubles(s.A, 7);
    s.assembleGRHSV();
    s.dirichletBC();
    EXPECT_EQ(c.b, doubles(s.b, 3));
    std::vector<double> expected = assembled;
    for (int r : c.penaltyRows) expected[r == 0 ? 0 : 6] = 1e32;
    EXPECT_EQ(expected, doubles(s.A, 7));
  }
}

// On the square's top edge (segments from x = 1 to x = 0, group 4) the first
// node of every segment is constrained; the chain's last node (0, 1) keeps
// its flux, 2 times half the signed extent (about -1/3) of its segment.
TEST(BoundaryConditions, OnlyFirstNodesOfAGroupInBothListsAreConstrained) {
  Model m(meshPath("solver_square1.msh"));
  m.flux({4}, {2});
  m.dirichlet({4}, {1});
  SolverHeat s(m.fem);
  s.assembleGAM();
  s.assembleGRHSV();
  s.dirichletBC();
  int firstNodes = 0;
  for (int i = 0; i < m.fem.Nb; ++i)
    if (m.fem.bconnect[i][0] == 4) {
      EXPECT_EQ(1e32, s.b[m.fem.bconnect[i][1] - 1]);
      ++firstNodes;
    }
  EXPECT_EQ(3, firstNodes);
  ASSERT_EQ(0.0, m.fem.xpoints[3]);
  ASSERT_EQ(1.0, m.fem.ypoints[3]);
  EXPECT_NEAR(-1.0 / 3, s.b[3], 1e-9);  // gmsh places the node at 1/3 to 1e-12
}

// A rod from x = 0 to x = 2: a prescribed temperature at x = 0 and either a
// temperature or a flux at x = 2 gives a linear field, exact at the nodes.
TEST(SteadyRod, ReproducesTheLinearSolution) {
  const struct {
    const char* name;
    std::vector<int> dirG;
    std::vector<double> dirV;
    std::vector<int> fluxG;
    std::vector<double> fluxV;
    std::function<double(double)> exact;
  } cases[] = {
      {"temperatures 0 and 1", {1, 2}, {0, 1}, {}, {}, [](double x) { return x / 2; }},
      {"temperature 0.5, flux 3", {1}, {0.5}, {2}, {3}, [](double x) { return 0.5 + 3 * x; }},
  };
  for (const char* mesh : {"solver_rod1.msh", "solver_rod2.msh"})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(mesh) + ": " + c.name);
      Model m(meshPath(mesh));
      m.dirichlet(c.dirG, c.dirV);
      m.flux(c.fluxG, c.fluxV);
      SolverHeat s(m.fem);
      const int iter = s.solve();
      EXPECT_GE(iter, 1);
      EXPECT_LT(iter, MAX_ITER);
      for (int i = 0; i < s.neq; ++i)
        EXPECT_NEAR(c.exact(m.fem.xpoints[i]), s.temp[i], 1e-9) << "node " << i + 1;
    }
}

// One implicit step on the worked line mesh with dt 0.5 and a unit flux at
// x = 2 solves (0.5 K + M) T = (0, 0, 1), K and M the exact line matrices.
TEST(Transient, OneStepSolvesTheImplicitSystem) {
  std::unique_ptr<Model> m(Model::fromText(TWO_LINES));
  m->transient(0.5, 1);
  m->flux({2}, {1});
  SolverHeat s(m->fem);
  s.solve();
  const double d = 0.5 + 1.0 / 3, o = -0.5 + 1.0 / 6, c = 1.0 + 2.0 / 3;
  const double expectedA[] = {d, o, o, c, o, o, d};
  for (int p = 0; p < 7; ++p) EXPECT_NEAR(expectedA[p], s.A[p], 1e-14) << "entry " << p;
  // Exact solution of [[d, o, 0], [o, c, o], [0, o, d]] T = (0, 0, 1).
  const double det = d * (c * d - o * o) - o * (o * d);
  const double expectedT[] = {o * o / det, -o * d / det, (d * c - o * o) / det};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(expectedT[i], s.temp[i], 1e-9) << "node " << i + 1;
}

// Without prescribed temperatures the heat in the body, the integral of T,
// grows by the flux load in every step: steps * q * (signed extent of the
// flux boundary along x, 1 here).
TEST(Transient, HeatGrowsByTheFluxLoadPerStep) {
  const struct {
    const char* mesh;
    int group;
  } cases[] = {{"solver_rod1.msh", 2}, {"solver_square2.msh", 3}, {"solver_quad1.msh", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mesh);
    Model m(meshPath(c.mesh));
    m.transient(0.2, 3);
    m.flux({c.group}, {1.5});
    SolverHeat s(m.fem);
    s.solve();
    EXPECT_NEAR(3 * 1.5, integral(m.fem, s.temp), 1e-6);
  }
}

TEST(Transient, NoStepsMakeNoSolve) {
  for (int steps : {0, -2}) {
    Model m(meshPath("solver_square1.msh"));
    m.transient(0.1, steps);
    m.flux({3}, {1});
    m.dirichlet({1}, {1});
    SolverHeat s(m.fem);
    EXPECT_EQ(0, s.solve()) << steps;
    EXPECT_EQ(std::vector<double>(s.neq, 0.0), doubles(s.temp, s.neq));
    EXPECT_EQ(std::vector<double>(s.neq, 0.0), doubles(s.b, s.neq));
    EXPECT_GT(s.nrow[s.neq], 0);  // the matrix is assembled all the same
  }
}

TEST(WriteResults, WritesTheViewByteForByte) {
  const test_util::WorkingDir scratch;
  std::unique_ptr<Model> m(Model::fromText(TWO_TRIANGLES));
  SolverHeat s(m->fem);
  const double t[] = {0.5, 1, 1e-7, 1234567};
  std::copy(t, t + 4, s.temp);
  std::ofstream("output.pos") << "earlier content that must go\n";
  const std::string expected =
      "View \"Temperature\" {\n"
      "ST  (0,0,0,1,0,0,1,1,0){0.5,1,1e-07};\n"
      "ST  (0,0,0,1,1,0,0,1,0.5){0.5,1e-07,1.23457e+06};\n"
      "};\n";
  s.writeResults();
  EXPECT_EQ(expected, readFile("output.pos"));
  s.writeResults();
  EXPECT_EQ(expected, readFile("output.pos"));

  s.fem.Type = 99;  // no record kind: header and closing line only
  s.writeResults();
  EXPECT_EQ("View \"Temperature\" {\n};\n", readFile("output.pos"));
}

// Every element kind: one record per domain element with its kind, 3 * npe
// coordinates and npe temperatures.
TEST(WriteResults, RecordsOfEveryElementKind) {
  const struct {
    const char* mesh;
    const char* prefix;
    int npe;
  } cases[] = {
      {"solver_rod1.msh", "SL  (", 2},    {"solver_square1.msh", "ST  (", 3},
      {"solver_quad1.msh", "SQ  (", 4},   {"solver_cube1.msh", "SS  (", 4},
      {"solver_rod2.msh", "SL2 (", 3},    {"solver_square2.msh", "ST2 (", 6},
      {"solver_quad2.msh", "SQ2 (", 8},   {"solver_cube2.msh", "SS2 (", 10},
  };
  const test_util::WorkingDir scratch;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mesh);
    Model m(meshPath(c.mesh));
    SolverHeat s(m.fem);
    s.writeResults();
    std::istringstream in(readFile("output.pos"));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ("View \"Temperature\" {", line);
    for (int k = 0; k < m.fem.Ne; ++k) {
      ASSERT_TRUE(std::getline(in, line));
      ASSERT_EQ(0u, line.find(c.prefix)) << line;
      const auto brace = line.find("){");
      ASSERT_NE(std::string::npos, brace) << line;
      const std::string coords = line.substr(5, brace - 5), temps = line.substr(brace + 2);
      EXPECT_EQ(3 * c.npe - 1, std::count(coords.begin(), coords.end(), ',')) << line;
      EXPECT_EQ(c.npe - 1, std::count(temps.begin(), temps.end(), ',')) << line;
      EXPECT_EQ("};", temps.substr(temps.size() - 2));
    }
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ("};", line);
    EXPECT_FALSE(std::getline(in, line));
  }
}

// Every number is written as the stream's default formatting writes it,
// also at the switches to exponent notation, for rounding carries, signed
// zeros, subnormals and non-finite values.
TEST(WriteResults, NumbersAsTheStreamWritesThem) {
  const test_util::WorkingDir scratch;
  std::unique_ptr<Model> m(Model::fromText(TWO_TRIANGLES));
  SolverHeat s(m->fem);
  const double values[] = {
      0.0, -0.0, 1.0, -2.5, 0.1 + 0.2, 1.0 / 3.0, 1e-4, 9.99999e-5, 0.000123456789,
      999999.0, 999999.5, 1e6, 123456.7, 1234567.0, 9.9999995, 1e300, -1e-300,
      4.9e-324, 2.2250738585072014e-308, 1e32, 9.999792612613449e20,
      std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
      std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()};
  for (const double v : values) {
    std::fill(s.temp, s.temp + s.neq, v);
    s.writeResults();
    std::ostringstream x;
    x << v;
    const std::string t = x.str() + "," + x.str() + "," + x.str() + "};\n";
    const std::string text = readFile("output.pos");
    EXPECT_NE(std::string::npos, text.find("){" + t)) << x.str() << " in " << text;
  }
}

TEST(WriteResults, ReportsAFileThatCannotBeCreated) {
  const test_util::WorkingDir scratch;
  fs::create_directory("output.pos");
  std::unique_ptr<Model> m(Model::fromText(TWO_TRIANGLES));
  SolverHeat s(m->fem);
  testing::internal::CaptureStderr();
  s.writeResults();
  EXPECT_EQ("output.pos: cannot be created for writing\n", testing::internal::GetCapturedStderr());
  EXPECT_TRUE(fs::is_directory("output.pos"));
}

// solve runs its linear solves on a locality-ordered copy in the spare
// slots. Against the plain path (assembly, then per step the right-hand
// side, the penalty rows and pcg on the arrays themselves) it must give the
// same result, print the same text, and leave nrow, every capacity slot of
// ncol and A, temp and b the same bit for bit, on every element kind,
// steady and transient.
TEST(TimeStepping, SolveMatchesThePlainPcgPathBitForBit) {
  const char* meshes[] = {"solver_rod1.msh",  "solver_rod2.msh",  "solver_square1.msh",
                          "solver_square2.msh", "solver_quad1.msh", "solver_quad2.msh",
                          "solver_cube1.msh", "solver_cube2.msh", "amg_plate.msh",
                          "amg_cube.msh"};
  const struct {
    bool time;
    double dt;
    int steps;
  } runs[] = {{false, 0.0, 0}, {true, 0.05, 3}};
  for (const char* mesh : meshes)
    for (const auto& run : runs) {
      SCOPED_TRACE(std::string(mesh) + (run.time ? " transient" : " steady"));
      Model m(meshPath(mesh));
      m.dirichlet({1, 2}, {0, 1});
      m.flux({3}, {2});
      if (run.time) m.transient(run.dt, run.steps);
      SolverHeat ordered(m.fem), plain(m.fem);
      std::string orderedOut, plainOut;
      int got = 0, want = 0;
      {
        const CaptureCout out;
        got = ordered.solve();
        orderedOut = out.text();
      }
      {
        const CaptureCout out;
        plain.assembleGAM();
        for (int i = 0; i < (run.time ? run.steps : 1); ++i) {
          plain.assembleGRHSV();
          plain.dirichletBC();
          want = linalg::pcg(plain.nrow, plain.ncol, plain.A, plain.temp, plain.b, plain.neq,
                             1e-7, MAX_ITER);
        }
        plainOut = out.text();
      }
      EXPECT_EQ(want, got);
      EXPECT_EQ(plainOut, orderedOut);
      const std::size_t n = plain.neq, cap = n * MAX_NNZ;
      EXPECT_EQ(0, std::memcmp(plain.nrow, ordered.nrow, (n + 1) * sizeof(int)));
      EXPECT_EQ(0, std::memcmp(plain.ncol, ordered.ncol, cap * sizeof(int)));
      EXPECT_EQ(0, std::memcmp(plain.A, ordered.A, cap * sizeof(double)));
      EXPECT_EQ(0, std::memcmp(plain.temp, ordered.temp, n * sizeof(double)));
      EXPECT_EQ(0, std::memcmp(plain.b, ordered.b, n * sizeof(double)));
    }
}

// Each linear solve of solve() takes the locality-ordered copy where it fits
// (one per step), and the copy fits exactly when the spare slots hold its
// columns, row pointers and values.
TEST(TimeStepping, EverySolveRunsOnTheLocalityOrderedCopy) {
  for (const int steps : {0, 1, 3}) {
    Model m(meshPath("solver_square1.msh"));
    m.dirichlet({1, 2}, {0, 1});
    if (steps != 1) m.transient(0.05, steps);
    SolverHeat s(m.fem);
    {
      const CaptureCout out;
      s.solve();
    }
    EXPECT_EQ(steps, s.localityOrderedSolves()) << steps << " steps";
  }
  const int n = 10;
  const std::size_t room = static_cast<std::size_t>(n) * MAX_NNZ;  // nnz + nnz + n + 1
  const std::size_t most = (room - n - 1) / 2;
  EXPECT_TRUE(SolverHeat::localityCopyFits(most, n));
  EXPECT_FALSE(SolverHeat::localityCopyFits(most + 1, n));
  EXPECT_FALSE(SolverHeat::localityCopyFits(0, 0));
}
