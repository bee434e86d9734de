#include "assembly/Assembler.h"

#include <algorithm>

#include "mesh/Mesh.h"

namespace thermal {

namespace {

// The rows (or -1) of an element's nodes.
void rowsOf(const DofMap& dofs, const std::int32_t* v, int n, std::int32_t* rows) {
  for (int a = 0; a < n; ++a) rows[a] = dofs.row(v[a]);
}

bool touchesFixed(const DofMap& dofs, const std::int32_t* v, int n) {
  for (int a = 0; a < n; ++a)
    if (dofs.fixedIndex(v[a]) >= 0) return true;
  return false;
}

// The pieces of each condition that hold a prescribed node.
std::vector<std::pair<std::int32_t, std::int32_t>> fixedPieces(const Mesh& mesh, const DofMap& dofs,
                                                               const std::vector<ConditionPieces>& conditions) {
  std::vector<std::pair<std::int32_t, std::int32_t>> out;
  for (std::size_t c = 0; c < conditions.size(); ++c)
    for (const std::int32_t p : conditions[c].pieces)
      if (touchesFixed(dofs, mesh.pieces.nodesOf(static_cast<std::size_t>(p)),
                       mesh.pieces.nodeCount(static_cast<std::size_t>(p))))
        out.emplace_back(static_cast<std::int32_t>(c), p);
  return out;
}

// r[k] += factor * (A_e T_e) at the element's prescribed nodes k.
void addFixedRowsOf(const LocalMatrix& local, const DofMap& dofs, const std::int32_t* v, const std::vector<double>& T,
                    double factor, std::vector<double>& r) {
  double Te[kMaxElementNodes];
  valuesAt(T, v, local.n, Te);
  for (int i = 0; i < local.n; ++i) {
    const std::int32_t k = dofs.fixedIndex(v[i]);
    if (k < 0) continue;
    double s = 0.0;
    for (int j = 0; j < local.n; ++j) s += local.a[i][j] * Te[j];
    r[static_cast<std::size_t>(k)] += factor * s;
  }
}

void addFixedLoadsOf(const LocalVector& local, const DofMap& dofs, const std::int32_t* v, double factor,
                     std::vector<double>& r) {
  for (int i = 0; i < local.n; ++i) {
    const std::int32_t k = dofs.fixedIndex(v[i]);
    if (k >= 0) r[static_cast<std::size_t>(k)] += factor * local.f[i];
  }
}

// val (over A's pattern) += the element matrix on the free rows and columns.
void addLocal(const LocalMatrix& local, const std::int32_t* rows, const CsrMatrix& A, double* val) {
  for (int i = 0; i < local.n; ++i) {
    if (rows[i] < 0) continue;
    for (int j = 0; j < local.n; ++j)
      if (rows[j] >= 0) val[entryOf(A, rows[i], rows[j])] += local.a[i][j];
  }
}

// As addLocal into two value arrays: one pattern search per entry.
void addLocalPair(const LocalMatrix& first, const LocalMatrix& second, const std::int32_t* rows, const CsrMatrix& A,
                  double* firstVal, double* secondVal) {
  for (int i = 0; i < first.n; ++i) {
    if (rows[i] < 0) continue;
    for (int j = 0; j < first.n; ++j)
      if (rows[j] >= 0) {
        const std::int64_t at = entryOf(A, rows[i], rows[j]);
        firstVal[at] += first.a[i][j];
        secondVal[at] += second.a[i][j];
      }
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

// Cells ahead of the one assembled whose coordinates and rows are fetched
// early; the node list is fetched twice as far ahead and its offset three
// times, so that each is there when the next is asked for (an offset read
// for the list's address would otherwise wait on memory every cell).
constexpr std::int64_t kPrefetchAhead = 6;

void prefetchOffsetOf(const ElementList& cells, std::size_t e) { __builtin_prefetch(cells.offset.data() + e); }

void prefetchNodesOf(const ElementList& cells, std::size_t e) { __builtin_prefetch(cells.nodesOf(e)); }

void prefetchCoordinatesOf(const Mesh& mesh, const DofMap& dofs, std::size_t e) {
  const std::int32_t* v = mesh.cells.nodesOf(e);
  for (int a = 0, n = mesh.cells.nodeCount(e); a < n; ++a) {
    const double* x = mesh.point(static_cast<std::size_t>(v[a]));
    __builtin_prefetch(x);
    __builtin_prefetch(x + 2);  // a point may straddle two cache lines
    dofs.prefetch(v[a]);
  }
}

// body(cell) for the cells [first, last) of c.cells in order, each cell's
// node list and coordinates fetched a few cells ahead: the cells run in
// locality order but their lists and coordinates lie in the mesh's
// numbering, where each read would otherwise wait for memory.
template <class Body>
void visitFetchingAhead(const CellColouring& c, const Mesh& mesh, const DofMap& dofs, std::int64_t first,
                        std::int64_t last, Body body) {
  const auto cell = [&](std::int64_t i) { return static_cast<std::size_t>(c.cells[static_cast<std::size_t>(i)]); };
  for (std::int64_t i = first; i < std::min(last, first + 3 * kPrefetchAhead); ++i) prefetchOffsetOf(mesh.cells, cell(i));
  for (std::int64_t i = first; i < std::min(last, first + 2 * kPrefetchAhead); ++i) prefetchNodesOf(mesh.cells, cell(i));
  for (std::int64_t i = first; i < std::min(last, first + kPrefetchAhead); ++i) prefetchCoordinatesOf(mesh, dofs, cell(i));
  for (std::int64_t i = first; i < last; ++i) {
    if (i + 3 * kPrefetchAhead < last) prefetchOffsetOf(mesh.cells, cell(i + 3 * kPrefetchAhead));
    if (i + 2 * kPrefetchAhead < last) prefetchNodesOf(mesh.cells, cell(i + 2 * kPrefetchAhead));
    if (i + kPrefetchAhead < last) prefetchCoordinatesOf(mesh, dofs, cell(i + kPrefetchAhead));
    body(cell(i));
  }
}

// forEachCellByColour and sumOverCells with the cells' nodes fetched
// ahead: the same cells in the same order, so the sums do not change.
template <class Body>
void forEachCellFetchingAhead(const CellColouring& c, const Mesh& mesh, const DofMap& dofs, Body body) {
  forEachBlockByColour(c, [&](std::int64_t first, std::int64_t last) {
    visitFetchingAhead(c, mesh, dofs, first, last, body);
  });
}

template <class Term>
double sumOverCellsFetchingAhead(const CellColouring& c, const Mesh& mesh, const DofMap& dofs, Term term) {
  return sumOverBlocks(c, [&](std::int64_t first, std::int64_t last) {
    double s = 0.0;
    visitFetchingAhead(c, mesh, dofs, first, last, [&](std::size_t e) { s += term(e); });
    return s;
  });
}

// v = 0 by all threads (a matrix's values run to hundreds of MB).
void clearValues(std::vector<double>& v) {
  double* p = v.data();
  const std::int64_t n = static_cast<std::int64_t>(v.size());
#pragma omp parallel for schedule(static) if (n > 65536)
  for (std::int64_t i = 0; i < n; ++i) p[i] = 0.0;
}

}  // namespace

Assembler::Assembler(const HeatProblem& problem, const DofMap& dofs, const CellColouring& colouring)
    : problem_(problem), mesh_(problem.mesh()), dofs_(dofs), colouring_(colouring) {
  for (std::size_t e = 0; e < mesh_.cells.size(); ++e)
    if (touchesFixed(dofs_, mesh_.cells.nodesOf(e), mesh_.cells.nodeCount(e)))
      fixedCells_.push_back(static_cast<std::int32_t>(e));
  fixedFluxPieces_ = fixedPieces(mesh_, dofs_, problem_.flux());
  fixedConvectionPieces_ = fixedPieces(mesh_, dofs_, problem_.convection());
}

void Assembler::assembleMatrix(const MatrixTerms& terms, CsrMatrix& A) const {
  clearValues(A.val);
  forEachCellFetchingAhead(colouring_, mesh_, dofs_, [&](std::size_t e) {
    ElementNodes nodes;
    gatherNodes(mesh_, mesh_.cells, e, nodes);
    LocalMatrix local;
    cellMatrix(nodes, tables_, mesh_.cells.code[e], problem_.materialOf(e), terms, local);
    std::int32_t rows[kMaxElementNodes];
    rowsOf(dofs_, mesh_.cells.nodesOf(e), nodes.count, rows);
    addLocal(local, rows, A, A.val.data());
  });
  addConvectionMatrix(terms, A, A.val.data());
}

void Assembler::assembleMatrixPair(const MatrixTerms& first, CsrMatrix& A, const MatrixTerms& second,
                                   std::vector<double>& values) const {
  clearValues(A.val);
  values.assign(A.val.size(), 0.0);
  forEachCellFetchingAhead(colouring_, mesh_, dofs_, [&](std::size_t e) {
    ElementNodes nodes;
    gatherNodes(mesh_, mesh_.cells, e, nodes);
    const Material& material = problem_.materialOf(e);
    LocalMatrix a, b;
    cellMatrix(nodes, tables_, mesh_.cells.code[e], material, first, a);
    cellMatrix(nodes, tables_, mesh_.cells.code[e], material, second, b);
    std::int32_t rows[kMaxElementNodes];
    rowsOf(dofs_, mesh_.cells.nodesOf(e), nodes.count, rows);
    addLocalPair(a, b, rows, A, A.val.data(), values.data());
  });
  addConvectionMatrix(first, A, A.val.data());
  addConvectionMatrix(second, A, values.data());
}

// val += the convection pieces' matrix under terms (over A's pattern).
void Assembler::addConvectionMatrix(const MatrixTerms& terms, const CsrMatrix& A, double* val) const {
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
      addLocal(local, rows, A, val);
    }
}

void Assembler::assembleLoads(double t, std::vector<double>& F) const {
  F.assign(static_cast<std::size_t>(dofs_.freeCount()), 0.0);
  if (problem_.hasSources())
    forEachCellByColour(colouring_, [&](std::size_t e) {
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

template <class Add>
void Assembler::forEachFixedMatrix(const MatrixTerms& terms, Add add) const {
  for (const std::int32_t c : fixedCells_) {
    const std::size_t e = static_cast<std::size_t>(c);
    ElementNodes nodes;
    gatherNodes(mesh_, mesh_.cells, e, nodes);
    LocalMatrix local;
    cellMatrix(nodes, tables_, mesh_.cells.code[e], problem_.materialOf(e), terms, local);
    add(local, mesh_.cells.nodesOf(e));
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
    add(local, mesh_.pieces.nodesOf(piece));
  }
}

void Assembler::addFixedCoupling(const MatrixTerms& terms, const std::vector<double>& x, double factor,
                                 std::vector<double>& y) const {
  forEachFixedMatrix(terms, [&](const LocalMatrix& local, const std::int32_t* nodes) {
    addCoupling(local, dofs_, nodes, x, factor, y);
  });
}

void Assembler::addFixedRows(const MatrixTerms& terms, const std::vector<double>& T, double factor,
                             std::vector<double>& r) const {
  forEachFixedMatrix(terms, [&](const LocalMatrix& local, const std::int32_t* nodes) {
    addFixedRowsOf(local, dofs_, nodes, T, factor, r);
  });
}

void Assembler::addFixedLoads(double t, double factor, std::vector<double>& r) const {
  for (const std::int32_t c : fixedCells_) {
    const std::size_t e = static_cast<std::size_t>(c);
    const std::vector<const Source*>& sources = problem_.sourcesOf(e);
    if (sources.empty()) continue;
    ElementNodes nodes;
    gatherNodes(mesh_, mesh_.cells, e, nodes);
    LocalVector local;
    cellSourceLoad(nodes, tables_.full(mesh_.cells.code[e]), sources, t, local);
    addFixedLoadsOf(local, dofs_, mesh_.cells.nodesOf(e), factor, r);
  }
  auto addPieces = [&](const std::vector<std::pair<std::int32_t, std::int32_t>>& pieces,
                       const std::vector<ConditionPieces>& conditions, auto load) {
    for (const auto& [condition, p] : pieces) {
      const std::size_t piece = static_cast<std::size_t>(p);
      ElementNodes nodes;
      gatherNodes(mesh_, mesh_.pieces, piece, nodes);
      LocalVector local;
      load(nodes, tables_.boundary(mesh_.pieces.code[piece]), *conditions[static_cast<std::size_t>(condition)].condition,
           t, local);
      addFixedLoadsOf(local, dofs_, mesh_.pieces.nodesOf(piece), factor, r);
    }
  };
  addPieces(fixedFluxPieces_, problem_.flux(), fluxLoad);
  addPieces(fixedConvectionPieces_, problem_.convection(), convectionLoad);
}

double Assembler::storedHeat(double t, const std::vector<double>& T1, const std::vector<double>& T0) const {
  return sumOverCellsFetchingAhead(colouring_, mesh_, dofs_, [&](std::size_t e) {
    if (!problem_.countsCell(e)) return 0.0;
    ElementNodes nodes;
    gatherNodes(mesh_, mesh_.cells, e, nodes);
    const std::int32_t* v = mesh_.cells.nodesOf(e);
    double dT[kMaxElementNodes];
    for (int a = 0; a < nodes.count; ++a) dT[a] = T1[static_cast<std::size_t>(v[a])] - T0[static_cast<std::size_t>(v[a])];
    return cellCapacityIntegral(nodes, tables_.full(mesh_.cells.code[e]), problem_.materialOf(e), t, dT);
  });
}

double Assembler::sourceHeat(double t) const {
  if (!problem_.hasSources()) return 0.0;
  return sumOverCells(colouring_, [&](std::size_t e) {
    const std::vector<const Source*>& sources = problem_.sourcesOf(e);
    if (sources.empty() || !problem_.countsCell(e)) return 0.0;
    ElementNodes nodes;
    gatherNodes(mesh_, mesh_.cells, e, nodes);
    return cellSourceIntegral(nodes, tables_.full(mesh_.cells.code[e]), sources, t);
  });
}

std::vector<double> Assembler::fluxHeat(double t) const {
  std::vector<double> heat;
  for (const ConditionPieces& cp : problem_.flux()) {
    double sum = 0.0;
    for (const std::int32_t p : cp.pieces) {
      if (!problem_.countsPiece(static_cast<std::size_t>(p))) continue;
      ElementNodes nodes;
      gatherNodes(mesh_, mesh_.pieces, static_cast<std::size_t>(p), nodes);
      sum += fluxIntegral(nodes, tables_.boundary(mesh_.pieces.code[static_cast<std::size_t>(p)]), *cp.condition, t);
    }
    heat.push_back(sum);
  }
  return heat;
}

std::vector<double> Assembler::convectionHeat(double t, const std::vector<double>& T) const {
  std::vector<double> heat;
  for (const ConditionPieces& cp : problem_.convection()) {
    double sum = 0.0;
    for (const std::int32_t p : cp.pieces) {
      const std::size_t piece = static_cast<std::size_t>(p);
      if (!problem_.countsPiece(piece)) continue;
      ElementNodes nodes;
      gatherNodes(mesh_, mesh_.pieces, piece, nodes);
      double Te[kMaxElementNodes];
      valuesAt(T, mesh_.pieces.nodesOf(piece), nodes.count, Te);
      sum += convectionIntegral(nodes, tables_.boundary(mesh_.pieces.code[piece]), *cp.condition, t, Te);
    }
    heat.push_back(sum);
  }
  return heat;
}

std::size_t Assembler::bytes() const {
  const std::size_t pair = sizeof(std::pair<std::int32_t, std::int32_t>);
  return fixedCells_.capacity() * sizeof(std::int32_t) +
         (fixedFluxPieces_.capacity() + fixedConvectionPieces_.capacity()) * pair;
}

}  // namespace thermal
