#pragma once
// The element loops: the solved matrix, the loads and the coupling to the
// prescribed values, each element's integrals computed on the fly (no
// element matrix is stored) and added into the compressed rows.
//
// Cells run in blocks, colour by colour (no two blocks of a colour share a
// node), the blocks of a colour in parallel; pieces run in order on one
// thread. Every entry is so summed in one fixed order, whatever the thread
// count.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "assembly/CellColouring.h"
#include "assembly/DofMap.h"
#include "assembly/ElementIntegrals.h"
#include "assembly/HeatProblem.h"
#include "core/LoopFailure.h"
#include "linalg/CsrMatrix.h"

namespace thermal {

// Element-loop pieces the linear and the nonlinear assembly share.

// block(first, last) for every block of the colouring, [first, last) its
// range in c.cells: colour by colour, the blocks of a colour in parallel.
template <class Block>
void forEachBlockByColour(const CellColouring& c, Block block) {
  for (int k = 0; k < c.colours(); ++k) {
    const std::int64_t begin = c.colourStart[static_cast<std::size_t>(k)];
    const std::int64_t end = c.colourStart[static_cast<std::size_t>(k) + 1];
    LoopFailure failure;  // expressions allocate on a thread's first evaluation
#pragma omp parallel for schedule(dynamic, 1) if (end - begin > 1)
    for (std::int64_t j = begin; j < end; ++j) {
      failure.run(j, [&] {
        const std::int32_t b = c.blocks[static_cast<std::size_t>(j)];
        block(c.blockBegin(b), c.blockEnd(b));
      });
    }
    failure.rethrow();
  }
}

// body(cell) for every cell: the blocks as above, each block's cells in
// order.
template <class Body>
void forEachCellByColour(const CellColouring& c, Body body) {
  forEachBlockByColour(c, [&](std::int64_t first, std::int64_t last) {
    for (std::int64_t i = first; i < last; ++i) body(static_cast<std::size_t>(c.cells[static_cast<std::size_t>(i)]));
  });
}

// The sum of blockSum(first, last) over the blocks of the colouring, the
// blocks computed in parallel and added in block order.
template <class BlockSum>
double sumOverBlocks(const CellColouring& c, BlockSum blockSum) {
  const std::int64_t blocks = c.blockCount();
  std::vector<double> partial(static_cast<std::size_t>(blocks), 0.0);
  LoopFailure failure;
#pragma omp parallel for schedule(dynamic, 1) if (blocks > 1)
  for (std::int64_t b = 0; b < blocks; ++b) {
    failure.run(b, [&] {
      partial[static_cast<std::size_t>(b)] =
          blockSum(c.blockBegin(static_cast<std::int32_t>(b)), c.blockEnd(static_cast<std::int32_t>(b)));
    });
  }
  failure.rethrow();
  double total = 0.0;
  for (const double p : partial) total += p;
  return total;
}

// The sum of term(cell) over all cells: each block of the colouring summed
// in its order, the block sums added in block order.
template <class Term>
double sumOverCells(const CellColouring& c, Term term) {
  return sumOverBlocks(c, [&](std::int64_t first, std::int64_t last) {
    double s = 0.0;
    for (std::int64_t i = first; i < last; ++i) s += term(static_cast<std::size_t>(c.cells[static_cast<std::size_t>(i)]));
    return s;
  });
}

// The values of T at an element's nodes.
inline void valuesAt(const std::vector<double>& T, const std::int32_t* v, int n, double* out) {
  for (int a = 0; a < n; ++a) out[a] = T[static_cast<std::size_t>(v[a])];
}

// Position of column c in row r of A (present by construction of the
// pattern).
inline std::int64_t entryOf(const CsrMatrix& A, std::int32_t r, std::int32_t c) {
  // a search without branches on the columns (each step halves the range
  // by a conditional move): the element's columns follow the mesh, so a
  // branch on them would be mispredicted half the time
  const std::int32_t* base = A.col.data() + A.rowPtr[static_cast<std::size_t>(r)];
  std::int64_t length = A.rowPtr[static_cast<std::size_t>(r) + 1] - A.rowPtr[static_cast<std::size_t>(r)];
  if (length == 0) return base - A.col.data();
  while (length > 1) {
    const std::int64_t half = length / 2;
    base = base[half] < c ? base + half : base;
    length -= half;
  }
  return (base - A.col.data()) + (*base < c);
}

class Assembler {
public:
  Assembler(const HeatProblem& problem, const DofMap& dofs, const CellColouring& colouring);

  // A's values (over its pattern of the free rows and columns) = terms.
  void assembleMatrix(const MatrixTerms& terms, CsrMatrix& A) const;
  // A's values = first and values (over A's pattern) = second, in one pass
  // over the cells; each the same bits as assembleMatrix gives.
  void assembleMatrixPair(const MatrixTerms& first, CsrMatrix& A, const MatrixTerms& second,
                          std::vector<double>& values) const;
  // F (free rows) = the source, heat flux and convection loads at time t.
  void assembleLoads(double t, std::vector<double>& F) const;
  // y (free rows) += factor * A_fd x, A_fd the coupling of the free rows to
  // the prescribed nodes under terms and x the values of the prescribed
  // nodes (in the order of HeatProblem::fixedNodes).
  void addFixedCoupling(const MatrixTerms& terms, const std::vector<double>& x, double factor,
                        std::vector<double>& y) const;

  // The full rows of the prescribed nodes (for the heat through them):
  // r[k] += factor * (A T)_k with A = terms and T one value per mesh node,
  // and r[k] += factor * F_k(t).
  void addFixedRows(const MatrixTerms& terms, const std::vector<double>& T, double factor,
                    std::vector<double>& r) const;
  void addFixedLoads(double t, double factor, std::vector<double>& r) const;

  // Heat integrals over the whole mesh: int rho c (T1 - T0) with rho c at
  // time t, int Q at t, and per condition int q and int h (T_amb - T).
  double storedHeat(double t, const std::vector<double>& T1, const std::vector<double>& T0) const;
  double sourceHeat(double t) const;
  std::vector<double> fluxHeat(double t) const;
  std::vector<double> convectionHeat(double t, const std::vector<double>& T) const;

  std::size_t bytes() const;

private:
  void addConvectionMatrix(const MatrixTerms& terms, const CsrMatrix& A, double* val) const;
  // add(local, nodes) for the matrix of every element with a prescribed
  // node under terms (cells, then convection pieces), nodes its mesh nodes.
  template <class Add>
  void forEachFixedMatrix(const MatrixTerms& terms, Add add) const;

  const HeatProblem& problem_;
  const Mesh& mesh_;
  const DofMap& dofs_;
  const CellColouring& colouring_;
  ReferenceTables tables_;
  // Elements with a prescribed node: the only ones that couple free and
  // prescribed nodes, or hold a prescribed node's row.
  std::vector<std::int32_t> fixedCells_;
  std::vector<std::pair<std::int32_t, std::int32_t>> fixedFluxPieces_;        // (condition, piece)
  std::vector<std::pair<std::int32_t, std::int32_t>> fixedConvectionPieces_;  // (condition, piece)
};

}  // namespace thermal
