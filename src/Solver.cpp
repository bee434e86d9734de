#include "Solver.h"

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "Element.h"
#include "FeConst.h"
#include "InputError.h"
#include "PCG.h"

namespace {

const double PCG_TOL = 1e-7;  // residual norm at which a linear solve stops
const double Q = 0.0;         // volumetric heat source density

std::size_t slotCount(int neq) {
  return neq > 0 ? static_cast<std::size_t>(neq) * MAX_NNZ : 0;
}

// First slot of row r in the reserved-slot layout.
std::size_t rowStart(int r) {
  return static_cast<std::size_t>(r) * MAX_NNZ;
}

template <typename T>
std::unique_ptr<T[]> filledArray(std::size_t n, T value) {
  std::unique_ptr<T[]> a(new T[n]);
  std::fill(a.get(), a.get() + n, value);
  return a;
}

// Node numbers and coordinates of the first e.Npe nodes, from node tags.
void fillElement(Element& e, const int* tags, const FeModel& m) {
  for (int l = 0; l < e.Npe; ++l) {
    const int n = tags[l] - 1;
    e.nodes[l] = tags[l];
    e.xpts[l] = m.xpoints[n];
    e.ypts[l] = m.ypoints[n];
    e.zpts[l] = m.zpoints[n];
  }
}

// Position of the first free slot of a reserved row: its entry count.
int usedSlots(const int* cols) {
  int k = 0;
  while (k < MAX_NNZ && cols[k] != -1) ++k;
  return k;
}

// Sorts the first count pairs of a row by column, each value moving with
// its column. Columns are distinct, so the order is unique.
void insertionSort(int* cols, double* vals, int count) {
  for (int p = 1; p < count; ++p) {
    const int entry = cols[p];
    const double entryA = vals[p];
    int j = p - 1;
    for (; j >= 0 && cols[j] > entry; --j) {
      cols[j + 1] = cols[j];
      vals[j + 1] = vals[j];
    }
    cols[j + 1] = entry;
    vals[j + 1] = entryA;
  }
}

struct ResultKind {
  int type;
  const char* typ;  // record kind: scalar, element family, order mark
  int npe;          // nodes written per element
};

const ResultKind RESULT_KINDS[] = {
    {1, "SL ", 2},  {2, "ST ", 3},  {3, "SQ ", 4},  {4, "SS ", 4},
    {8, "SL2", 3},  {9, "ST2", 6},  {10, "SQ2", 8}, {11, "SS2", 10},
};

const ResultKind* findResultKind(int type) {
  for (const ResultKind& k : RESULT_KINDS)
    if (k.type == type) return &k;
  return nullptr;
}

void writeRecord(std::ostream& out, const ResultKind& kind, const int* tags,
                 const FeModel& m, const double* temp) {
  out << kind.typ << " (";
  for (int l = 0; l < kind.npe; ++l) {
    const int n = tags[l] - 1;
    if (l > 0) out << ",";
    out << m.xpoints[n] << "," << m.ypoints[n] << "," << m.zpoints[n];
  }
  out << "){";
  for (int l = 0; l < kind.npe; ++l) {
    if (l > 0) out << ",";
    out << temp[tags[l] - 1];
  }
  out << "};\n";
}

}  // namespace

Solver::Solver(FeModel fem_) : fem(fem_) {}

// ---------------------------------------------------------------- SolverHeat

SolverHeat::SolverHeat(FeModel fem_)
    : Solver(fem_), neq(fem_.N), nrow(nullptr), ncol(nullptr), A(nullptr),
      temp(nullptr), b(nullptr), layout(Layout::Free) {
  const std::size_t n = neq > 0 ? neq : 0;
  auto r = filledArray<int>(n + 1, 0);
  auto c = filledArray<int>(slotCount(neq), -1);
  auto v = filledArray<double>(slotCount(neq), 0.0);
  auto t = filledArray<double>(n, 0.0);
  auto f = filledArray<double>(n, 0.0);
  nrow = r.release();
  ncol = c.release();
  A = v.release();
  temp = t.release();
  b = f.release();
}

SolverHeat::~SolverHeat() {
  delete[] nrow;
  delete[] ncol;
  delete[] A;
  delete[] temp;
  delete[] b;
}

double* SolverHeat::getTemperature() { return temp; }

// Brings ncol and A back to the free reserved-slot layout, touching only the
// slots that can be in use.
void SolverHeat::resetLayout() {
  if (layout == Layout::Compact) {
    std::fill(ncol, ncol + nrow[neq], -1);
    std::fill(A, A + nrow[neq], 0.0);
  } else if (layout == Layout::Partial) {
    for (int r = 0; r < neq; ++r) {
      int* cols = ncol + rowStart(r);
      const int used = usedSlots(cols);
      std::fill(cols, cols + used, -1);
      std::fill(A + rowStart(r), A + rowStart(r) + used, 0.0);
    }
  }
  layout = Layout::Free;
}

// Adds v to entry (row, col): the slot holding col, or the first free slot
// of the row.
void SolverHeat::addToRow(int row, int col, double v) {
  int* cols = ncol + rowStart(row);
  double* vals = A + rowStart(row);
  for (int s = 0; s < MAX_NNZ; ++s) {
    if (cols[s] == -1) {
      cols[s] = col;
      vals[s] = v;
      return;
    }
    if (cols[s] == col) {
      vals[s] += v;
      return;
    }
  }
  throw InputError(fem.model ? fem.model : "", 0,
                   "node " + std::to_string(row + 1) + " is coupled to more than " +
                       std::to_string(MAX_NNZ - 1) + " other nodes");
}

// Row counts into nrow, each row sorted in its slots, then every row moved
// down to nrow[i] in one pass. A row's compact place never lies above its
// reserved slots, and later rows land above nrow[i + 1], so clearing the
// left-over part of each row's slots as it moves leaves -1 and 0.0 in every
// slot from nrow[neq] on.
void SolverHeat::sortAndCompactRows() {
  nrow[0] = 0;
  for (int i = 1; i <= neq; ++i)
    nrow[i] = nrow[i - 1] + usedSlots(ncol + rowStart(i - 1));

  for (int i = 0; i < neq; ++i) {
    const std::size_t from = rowStart(i);
    const int count = nrow[i + 1] - nrow[i];
    insertionSort(ncol + from, A + from, count);

    const std::size_t to = nrow[i];
    if (to != from) {
      std::copy(ncol + from, ncol + from + count, ncol + to);
      std::copy(A + from, A + from + count, A + to);
      const std::size_t end = from + count;
      const std::size_t clearFrom = std::max<std::size_t>(nrow[i + 1], from);
      if (clearFrom < end) {
        std::fill(ncol + clearFrom, ncol + end, -1);
        std::fill(A + clearFrom, A + end, 0.0);
      }
    }
  }
}

void SolverHeat::assembleGAM() {
  resetLayout();
  layout = Layout::Partial;

  // Element loop: each contribution goes to the slot of its column, summed
  // in element order and within an element in (i, j) order.
  for (int k = 0; k < fem.Ne; ++k) {
    Element e(fem.Type);
    fillElement(e, fem.connect[k], fem);
    e.stiffnessMatrix();
    if (fem.time) e.massMatrix();
    for (int i = 0; i < e.Npe; ++i) {
      const int r = e.nodes[i] - 1;
      for (int j = 0; j < e.Npe; ++j) {
        // transient: v = dt K + M
        const double v = fem.time ? e.kmat[i][j] * fem.dt + e.mmat[i][j] : e.kmat[i][j];
        addToRow(r, e.nodes[j] - 1, v);
      }
    }
  }

  sortAndCompactRows();
  layout = Layout::Compact;
}

void SolverHeat::assembleGRHSV() {
  std::fill(b, b + (neq > 0 ? neq : 0), 0.0);

  // Heat flux on boundary elements, once for every matching list position.
  if (fem.nHFGrps > 0) {
    for (int i = 0; i < fem.Nb; ++i) {
      const int* row = fem.bconnect[i];
      bool computed = false;
      Element e(fem.bType);
      for (int j = 0; j < fem.nHFGrps; ++j) {
        if (fem.heatFluxGrps[j] != row[0]) continue;
        if (!computed) {
          fillElement(e, row + 1, fem);
          e.elementVector();
          computed = true;
        }
        for (int k = 0; k < e.Npe; ++k) b[e.nodes[k] - 1] += fem.heatFluxVals[j] * e.evec[k];
      }
    }
  }

  // Source term and capacity term M temp of the domain elements.
  for (int k = 0; k < fem.Ne; ++k) {
    Element e(fem.Type);
    fillElement(e, fem.connect[k], fem);
    e.elementVector();
    for (int i = 0; i < e.Npe; ++i) b[e.nodes[i] - 1] += Q * e.evec[i];
    e.massMatrix();
    for (int i = 0; i < e.Npe; ++i) {
      double& bi = b[e.nodes[i] - 1];
      for (int j = 0; j < e.Npe; ++j) bi += e.mmat[i][j] * temp[e.nodes[j] - 1];
    }
  }
}

void SolverHeat::dirichletBC() {
  if (fem.Nbpe < 1) return;  // no boundary node to constrain
  for (int i = 0; i < fem.Nb; ++i) {
    const int* row = fem.bconnect[i];
    int j = 0;
    while (j < fem.nDirGrps && fem.dirichletGrps[j] != row[0]) ++j;
    if (j == fem.nDirGrps) continue;

    // Only the element's first node is constrained.
    const int l = row[1] - 1;
    const int* first = ncol + nrow[l];
    const int* last = ncol + nrow[l + 1];
    const int* diag = std::lower_bound(first, last, l);
    if (diag != last && *diag == l) A[diag - ncol] = LARGE_NUM;
    b[l] = fem.dirichletVals[j] * LARGE_NUM;
  }
}

int SolverHeat::solve() {
  int iter = 0;
  assembleGAM();
  const int solves = fem.time ? fem.steps : 1;
  for (int i = 0; i < solves; ++i) {
    assembleGRHSV();
    dirichletBC();
    iter = pcg(nrow, ncol, A, temp, b, neq, PCG_TOL, MAX_ITER);
  }
  return iter;
}

void SolverHeat::writeResults() {
  const char* const path = "output.pos";
  std::ofstream out(path, std::ios::out | std::ios::trunc);
  if (!out) {
    std::cerr << path << ": cannot be created for writing" << std::endl;
    return;
  }
  out << "View \"Temperature\" {\n";
  const ResultKind* kind = findResultKind(fem.Type);
  if (kind && kind->npe <= fem.Npe)
    for (int k = 0; k < fem.Ne; ++k) writeRecord(out, *kind, fem.connect[k], fem, temp);
  out << "};\n";
  out.close();
  if (!out) std::cerr << path << ": write failed" << std::endl;
}

// --------------------------------------------------------------- SolverFluid

SolverFluid::SolverFluid(FeModel fem_)
    : Solver(fem_), neq(fem_.N), nrow(nullptr), ncol(nullptr), A(nullptr),
      u_vel(nullptr), v_vel(nullptr), w_vel(nullptr), pres(nullptr), b(nullptr) {
  const std::size_t n = neq > 0 ? neq : 0;
  auto r = filledArray<int>(n + 1, 0);
  auto c = filledArray<int>(slotCount(neq), -1);
  auto v = filledArray<double>(slotCount(neq), 0.0);
  auto u = filledArray<double>(n, 0.0);
  auto vv = filledArray<double>(n, 0.0);
  auto w = filledArray<double>(n, 0.0);
  auto p = filledArray<double>(n, 0.0);
  auto f = filledArray<double>(n, 0.0);
  nrow = r.release();
  ncol = c.release();
  A = v.release();
  u_vel = u.release();
  v_vel = vv.release();
  w_vel = w.release();
  pres = p.release();
  b = f.release();
}

SolverFluid::~SolverFluid() {
  delete[] nrow;
  delete[] ncol;
  delete[] A;
  delete[] u_vel;
  delete[] v_vel;
  delete[] w_vel;
  delete[] pres;
  delete[] b;
}

int SolverFluid::solve() { return 0; }

double* SolverFluid::getUVelocity() { return u_vel; }
double* SolverFluid::getVVelocity() { return v_vel; }
double* SolverFluid::getWVelocity() { return w_vel; }
double* SolverFluid::getPressure() { return pres; }
