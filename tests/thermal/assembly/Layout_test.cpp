// The shape of the solved system: the prescribed nodes, the colouring and
// the pattern.

#include <gtest/gtest.h>

#include <omp.h>

#include <map>
#include <set>

#include "assembly/Assembler.h"
#include "assembly/DofMap.h"
#include "assembly/HeatProblem.h"
#include "assembly/SystemLayout.h"
#include "../linalg/ThreadCounts.h"
#include "mesh_builder.h"
#include "model_builder.h"

namespace thermal {
namespace {

using namespace thermal_test;

// Every node of every piece of a Dirichlet group is prescribed, the middle
// nodes of second-order edges too; the group listed last wins a shared node.
TEST(Layout, PrescribedNodesAndLastGroupWins) {
  const Mesh plate = plateMesh(3, 2, 2, false);
  for (bool bottomLast : {true, false}) {
    Model model = steadyModel();
    model.dirichlet = {condition(1, Expression(1.0)), condition(3, Expression(2.0))};
    if (!bottomLast) std::swap(model.dirichlet[0], model.dirichlet[1]);
    const HeatProblem problem(plate, model);
    std::size_t onEdges = 0;
    for (std::size_t i = 0; i < plate.nodeCount(); ++i)
      if (plate.point(i)[0] == 0.0 || plate.point(i)[1] == 0.0) ++onEdges;
    EXPECT_EQ(problem.fixedNodes().size(), onEdges);  // 5 + 7 - 1 nodes
    for (std::size_t k = 0; k < problem.fixedNodes().size(); ++k) {
      const double* x = plate.point(static_cast<std::size_t>(problem.fixedNodes()[k]));
      const int listed = problem.fixedCondition()[k];
      const int group = model.dirichlet[static_cast<std::size_t>(listed)].group;
      if (x[0] == 0.0 && x[1] == 0.0)
        EXPECT_EQ(group, bottomLast ? 3 : 1);
      else
        EXPECT_EQ(group, x[0] == 0.0 ? 1 : 3);
    }
  }
}

// No two blocks of a colour share a node, every cell is assembled once, the
// pattern is sorted with its diagonal and symmetric, and holds the free
// nodes only.
TEST(Layout, ColouringAndPattern) {
  struct Case {
    const char* name;
    Mesh mesh;
  } cases[] = {{"triangles", plateMesh(60, 40, 1, false)},
               {"nine-node quadrangles", plateMesh(50, 40, 2, true)},
               {"second-order tetrahedra", cubeMesh(7, 2)},
               {"rod", rodMesh(3000, 2)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model model = steadyModel();
    model.dirichlet = {condition(1, Expression(0.0))};
    const HeatProblem problem(c.mesh, model);
    const SystemLayout layout = buildLayout(problem);

    const CellColouring& colouring = layout.colouring;
    EXPECT_GT(colouring.colours(), 1);
    std::vector<int> seen(c.mesh.cells.size(), 0);
    for (int k = 0; k < colouring.colours(); ++k) {
      std::map<std::int32_t, std::int32_t> blockOfNode;
      for (std::int64_t j = colouring.colourStart[k]; j < colouring.colourStart[k + 1]; ++j) {
        const std::int32_t b = colouring.blocks[static_cast<std::size_t>(j)];
        for (std::int64_t i = colouring.blockBegin(b); i < colouring.blockEnd(b); ++i) {
          const std::size_t e = static_cast<std::size_t>(colouring.cells[static_cast<std::size_t>(i)]);
          ++seen[e];
          for (int a = 0; a < c.mesh.cells.nodeCount(e); ++a) {
            const auto at = blockOfNode.emplace(c.mesh.cells.nodesOf(e)[a], b).first;
            EXPECT_EQ(at->second, b) << "colour " << k << " node " << at->first;
          }
        }
      }
    }
    for (int s : seen) EXPECT_EQ(s, 1);

    const CsrMatrix& A = layout.matrix;
    EXPECT_EQ(A.n, static_cast<std::int32_t>(c.mesh.nodeCount() - problem.fixedNodes().size()));
    std::set<std::pair<std::int32_t, std::int32_t>> entries;
    for (std::int32_t i = 0; i < A.n; ++i) {
      bool diagonal = false;
      for (std::int64_t j = A.rowPtr[i]; j < A.rowPtr[i + 1]; ++j) {
        if (j > A.rowPtr[i]) {
          EXPECT_LT(A.col[j - 1], A.col[j]);
        }
        diagonal = diagonal || A.col[j] == i;
        entries.insert({i, A.col[j]});
      }
      EXPECT_TRUE(diagonal) << "row " << i;
    }
    for (const auto& [i, j] : entries) EXPECT_TRUE(entries.count({j, i})) << i << " " << j;
    // two free nodes of one cell are coupled
    for (std::size_t e = 0; e < c.mesh.cells.size(); ++e)
      for (int a = 0; a < c.mesh.cells.nodeCount(e); ++a)
        for (int b = 0; b < c.mesh.cells.nodeCount(e); ++b) {
          const std::int32_t ra = layout.dofs.row(c.mesh.cells.nodesOf(e)[a]);
          const std::int32_t rb = layout.dofs.row(c.mesh.cells.nodesOf(e)[b]);
          if (ra >= 0 && rb >= 0) {
            EXPECT_TRUE(entries.count({ra, rb}));
          }
        }
  }
}

// On a mixed mesh (quadrangles and triangles) with convection pieces and
// contact faces, enough rows for the threaded passes: the pattern holds
// exactly the couplings of the cells, the convection pieces and the contact
// faces between free rows and every diagonal, and the whole layout is the
// same for any thread count.
TEST(Layout, PatternIsTheElementCouplingsForAnyThreadCount) {
  const int side = 130;
  MeshBuilder m(2, "mixed.msh");
  std::vector<std::int32_t> v;
  for (int j = 0; j <= side; ++j)
    for (int i = 0; i <= side; ++i) v.push_back(m.node(1.0 * i / side, 1.0 * j / side));
  const auto at = [&](int i, int j) { return v[static_cast<std::size_t>(j * (side + 1) + i)]; };
  for (int j = 0; j < side; ++j)
    for (int i = 0; i < side; ++i) {
      const std::int32_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      if ((i + j) % 3 == 0) {
        m.cell(3, {a, b, c, d}, 10);
      } else {
        m.cell(2, {a, b, c}, 10);
        m.cell(2, {a, c, d}, 10);
      }
    }
  for (int j = 0; j < side; ++j) {
    m.piece(1, {at(0, j), at(0, j + 1)}, 1);
    m.piece(1, {at(side, j), at(side, j + 1)}, 2);
  }
  Mesh mesh = m.take();
  for (int k = 0; k < 40; ++k)  // faces coupling nodes far apart
    addElement(mesh.contacts, 1, {at(k, 3), at(k + 1, 3), at(side - k, side - 5), at(side - k - 1, side - 5)}, 7, k);
  Model model = steadyModel();
  model.dirichlet = {condition(1, Expression(0.0))};
  model.convection = {condition(2, Expression(3.0), Expression(1.0))};
  const HeatProblem problem(mesh, model);

  const test::ThreadCountGuard guard;
  omp_set_num_threads(1);
  const SystemLayout one = buildLayout(problem);
  ASSERT_GT(one.dofs.freeCount(), 16384);
  std::set<std::pair<std::int32_t, std::int32_t>> couplings;
  for (std::int32_t r = 0; r < one.dofs.freeCount(); ++r) couplings.insert({r, r});
  for (const ElementList* list : {&mesh.cells, &mesh.pieces, &mesh.contacts})
    for (std::size_t e = 0; e < list->size(); ++e) {
      if (list == &mesh.pieces && list->group[e] != 2) continue;
      const std::int32_t* nodes = list->nodesOf(e);
      for (int a = 0; a < list->nodeCount(e); ++a)
        for (int b = 0; b < list->nodeCount(e); ++b) {
          const std::int32_t ra = one.dofs.row(nodes[a]), rb = one.dofs.row(nodes[b]);
          if (ra >= 0 && rb >= 0) couplings.insert({ra, rb});
        }
    }
  std::set<std::pair<std::int32_t, std::int32_t>> entries;
  for (std::int32_t i = 0; i < one.matrix.n; ++i) {
    for (std::int64_t j = one.matrix.rowPtr[i]; j < one.matrix.rowPtr[i + 1]; ++j) {
      if (j > one.matrix.rowPtr[i]) {
        EXPECT_LT(one.matrix.col[j - 1], one.matrix.col[j]);
      }
      entries.insert({i, one.matrix.col[j]});
    }
  }
  EXPECT_EQ(static_cast<std::size_t>(one.matrix.nnz()), entries.size());
  EXPECT_TRUE(entries == couplings);
  for (const int threads : test::threadCounts()) {
    omp_set_num_threads(threads);
    const SystemLayout many = buildLayout(problem);
    EXPECT_EQ(many.dofs.nodeOfRow(), one.dofs.nodeOfRow()) << threads << " threads";
    EXPECT_EQ(many.colouring.cells, one.colouring.cells) << threads << " threads";
    EXPECT_EQ(many.colouring.blocks, one.colouring.blocks) << threads << " threads";
    EXPECT_EQ(many.colouring.colourStart, one.colouring.colourStart) << threads << " threads";
    EXPECT_EQ(many.matrix.rowPtr, one.matrix.rowPtr) << threads << " threads";
    EXPECT_EQ(many.matrix.col, one.matrix.col) << threads << " threads";
  }
}

// The two matrices of a time step made in one pass carry the bits that
// two separate passes give, convection pieces included.
TEST(Layout, MatrixPairMatchesTwoAssemblies) {
  const Mesh plate = plateMesh(30, 20, 2, false);
  Model model = transientModel(0.01, 1, 0.5);
  model.dirichlet = {condition(1, Expression(0.0))};
  model.convection = {condition(2, expr("1 + x*y + t"), Expression(10.0))};
  const HeatProblem problem(plate, model);
  SystemLayout layout = buildLayout(problem);
  const Assembler assembler(problem, layout.dofs, layout.colouring);
  const MatrixTerms lhs{100.0, 0.01, 0.5, 0.01}, rhs{100.0, 0.01, -0.5, 0.0};
  assembler.assembleMatrix(rhs, layout.matrix);
  const std::vector<double> rhsAlone = layout.matrix.val;
  assembler.assembleMatrix(lhs, layout.matrix);
  const std::vector<double> lhsAlone = layout.matrix.val;
  std::vector<double> rhsValues;
  assembler.assembleMatrixPair(lhs, layout.matrix, rhs, rhsValues);
  EXPECT_EQ(layout.matrix.val, lhsAlone);
  EXPECT_EQ(rhsValues, rhsAlone);
}

}  // namespace
}  // namespace thermal
