#pragma once
// The shape of the solved system, made once per run: the unknowns in a
// locality order, the cells in assembly order and the sparsity pattern of
// the free rows and columns.

#include "assembly/CellColouring.h"
#include "assembly/DofMap.h"
#include "linalg/CsrMatrix.h"

namespace thermal {

class HeatProblem;

struct SystemLayout {
  DofMap dofs;
  CellColouring colouring;
  CsrMatrix matrix;  // the pattern of the free rows and columns, values 0
};

// 1. the nodes in Hilbert curve order (compact blocks of cells and rows)
// 2. free rows in that order, the prescribed nodes eliminated
// 3. cells sorted by the order, their nodes gathered once in that order
//    (then those of the convection or radiation pieces and the contact
//    faces), the blocks of cells coloured
// 4. the pattern of the free rows through those elements, columns
//    renamed to rows
SystemLayout buildLayout(const HeatProblem& problem);

}  // namespace thermal
