#include "assembly/Assembler.h"

#include <algorithm>

#include "mesh/Mesh.h"

namespace thermal {

namespace {

// The rows (or -1) of an element's nodes.
void rowsOf(const DofMap& dofs, const std::int32_t* v, int n, std::int32_t* rows) {
  for (int a = 0; a < n; ++a) rows[a] = dofs.row(v[a]);
}

bool touchesBoth(const DofMap& dofs, const std::int32_t* v, int n) {
  bool free = false, fixed = false;
  for (int a = 0; a < n; ++a) {
    free = free || dofs.row(v[a]) >= 0;
    fixed = fixed || dofs.fixedIndex(v[a]) >= 0;
  }
  return free && fixed;
}

// Position of column c in row r of A (present by construction of the
// pattern).
std::int64_t entryOf(const CsrMatrix& A, std::int32_t r, std::int32_t c) {
  const std::int32_t* first = A.col.data() + A.rowPtr[static_cast<std::size_t>(r)];
  const std::int32_t* last = A.col.data() + A.rowPtr[static_cast<std::size_t>(r) + 1];
  return std::lower_bound(first, last, c) - A.col.data();
}

// A += the element matrix on the free rows and columns.
void addLocal(const LocalMatrix& local, const std::int32_t* rows, CsrMatrix& A) {
  for (int i = 0; i < local.n; ++i) {
    if (rows[i] < 0) continue;
    for (int j = 0; j < local.n; ++j)
      if (rows[j] >= 0) A.val[static_cast<std::size_t>(entryOf(A, rows[i], rows[j]))] += local.a[i][j];
  }
}

void addLocal(const LocalVector& local, const std::int32_t* rows, std::vector<double>& F) {
  for (int i = 0; i < local.n; ++i)
    if (rows[i] >= 0) F[static_cast<std::size_t>(rows[i])] += local.f[i];
}

// y_free += factor * A_e(free, fixed) x_fixed.
void addCoupling(const LocalMatrix& local, const DofMap& dofs, const std::int32_t* v, const std::vector<double>& x,
                 double factor, std::vector<double>& y) {
  for (int i = 0; i < local.n; ++i) {
    const std::int32_t r = dofs.row(v[i]);
    if (r < 0) continue;
    double s = 0.0;
    for (int j = 0; j < local.n; ++j) {
      const std::int32_t k = dofs.fixedIndex(v[j]);
      if (k >= 0) s += local.a[i][j] * x[static_cast<std::size_t>(k)];
    }
    y[static_cast<std::size_t>(r)] += factor * s;
  }
}

}  // namespace

Assembler::Assembler(const HeatProblem& problem, const DofMap& dofs, const CellColouring& colouring)
    : problem_(problem), mesh_(problem.mesh()), dofs_(dofs), colouring_(colouring) {
  for (std::size_t e = 0; e < mesh_.cells.size(); ++e)
    if (touchesBoth(dofs_, mesh_.cells.nodesOf(e), mesh_.cells.nodeCount(e)))
      fixedCells_.push_back(static_cast<std::int32_t>(e));
  const std::vector<ConditionPieces>& convection = problem_.convection();
  for (std::size_t c = 0; c < convection.size(); ++c)
    for (const std::int32_t p : convection[c].pieces)
      if (touchesBoth(dofs_, mesh_.pieces.nodesOf(static_cast<std::size_t>(p)),
                      mesh_.pieces.nodeCount(static_cast<std::size_t>(p))))
        fixedConvectionPieces_.emplace_back(static_cast<std::int32_t>(c), p);
}

template <class Body>
void Assembler::forEachCellByColour(Body body) const {
  const CellColouring& c = colouring_;
  for (int k = 0; k < c.colours(); ++k) {
    const std::int64_t begin = c.colourStart[static_cast<std::size_t>(k)];
    const std::int64_t end = c.colourStart[static_cast<std::size_t>(k) + 1];
#pragma omp parallel for schedule(dynamic, 1) if (end - begin > 1)
    for (std::int64_t j = begin; j < end; ++j) {
      const std::int32_t b = c.blocks[static_cast<std::size_t>(j)];
      for (std::int64_t i = c.blockBegin(b); i < c.blockEnd(b); ++i)
        body(static_cast<std::size_t>(c.cells[static_cast<std::size_t>(i)]));
    }
  }
}

void Assembler::assembleMatrix(const MatrixTerms& terms, CsrMatrix& A) const {
  std::fill(A.val.begin(), A.val.end(), 0.0);
  forEachCellByColour([&](std::size_t e) {
    ElementNodes nodes;
    gatherNodes(mesh_, mesh_.cells, e, nodes);
    LocalMatrix local;
    cellMatrix(nodes, tables_, mesh_.cells.code[e], problem_.materialOf(e), terms, local);
    std::int32_t rows[kMaxElementNodes];
    rowsOf(dofs_, mesh_.cells.nodesOf(e), nodes.count, rows);
    addLocal(local, rows, A);
  });
  if (terms.stiffness == 0.0) return;
  for (const ConditionPieces& cp : problem_.convection())
    for (const std::int32_t p : cp.pieces) {
      const std::size_t piece = static_cast<std::size_t>(p);
      ElementNodes nodes;
      gatherNodes(mesh_, mesh_.pieces, piece, nodes);
      LocalMatrix local;
      convectionMatrix(nodes, tables_.boundary(mesh_.pieces.code[piece]), *cp.condition, terms.stiffness,
                       terms.stiffnessTime, local);
      std::int32_t rows[kMaxElementNodes];
      rowsOf(dofs_, mesh_.pieces.nodesOf(piece), nodes.count, rows);
      addLocal(local, rows, A);
    }
}

void Assembler::assembleLoads(double t, std::vector<double>& F) const {
  F.assign(static_cast<std::size_t>(dofs_.freeCount()), 0.0);
  if (problem_.hasSources())
    forEachCellByColour([&](std::size_t e) {
      const std::vector<const Source*>& sources = problem_.sourcesOf(e);
      if (sources.empty()) return;
      ElementNodes nodes;
      gatherNodes(mesh_, mesh_.cells, e, nodes);
      LocalVector local;
      cellSourceLoad(nodes, tables_.full(mesh_.cells.code[e]), sources, t, local);
      std::int32_t rows[kMaxElementNodes];
      rowsOf(dofs_, mesh_.cells.nodesOf(e), nodes.count, rows);
      addLocal(local, rows, F);
    });
  auto addPieces = [&](const std::vector<ConditionPieces>& conditions, auto load) {
    for (const ConditionPieces& cp : conditions)
      for (const std::int32_t p : cp.pieces) {
        const std::size_t piece = static_cast<std::size_t>(p);
        ElementNodes nodes;
        gatherNodes(mesh_, mesh_.pieces, piece, nodes);
        LocalVector local;
        load(nodes, tables_.boundary(mesh_.pieces.code[piece]), *cp.condition, t, local);
        std::int32_t rows[kMaxElementNodes];
        rowsOf(dofs_, mesh_.pieces.nodesOf(piece), nodes.count, rows);
        addLocal(local, rows, F);
      }
  };
  addPieces(problem_.flux(), fluxLoad);
  addPieces(problem_.convection(), convectionLoad);
}

void Assembler::addFixedCoupling(const MatrixTerms& terms, const std::vector<double>& x, double factor,
                                 std::vector<double>& y) const {
  for (const std::int32_t c : fixedCells_) {
    const std::size_t e = static_cast<std::size_t>(c);
    ElementNodes nodes;
    gatherNodes(mesh_, mesh_.cells, e, nodes);
    LocalMatrix local;
    cellMatrix(nodes, tables_, mesh_.cells.code[e], problem_.materialOf(e), terms, local);
    addCoupling(local, dofs_, mesh_.cells.nodesOf(e), x, factor, y);
  }
  if (terms.stiffness == 0.0) return;
  for (const auto& [condition, p] : fixedConvectionPieces_) {
    const std::size_t piece = static_cast<std::size_t>(p);
    ElementNodes nodes;
    gatherNodes(mesh_, mesh_.pieces, piece, nodes);
    LocalMatrix local;
    convectionMatrix(nodes, tables_.boundary(mesh_.pieces.code[piece]),
                     *problem_.convection()[static_cast<std::size_t>(condition)].condition, terms.stiffness,
                     terms.stiffnessTime, local);
    addCoupling(local, dofs_, mesh_.pieces.nodesOf(piece), x, factor, y);
  }
}

std::size_t Assembler::bytes() const {
  return fixedCells_.capacity() * sizeof(std::int32_t) +
         fixedConvectionPieces_.capacity() * sizeof(std::pair<std::int32_t, std::int32_t>);
}

}  // namespace thermal
