#include "Solver.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <string>

#include "Element.h"
#include "ElementKind.h"
#include "FeConst.h"
#include "InputError.h"
#include "Locality.h"
#include "PCG.h"

namespace {

const double PCG_TOL = 1e-7;  // residual norm at which a linear solve stops
const double Q = 0.0;         // volumetric heat source density

std::size_t slotCount(int neq) {
  return neq > 0 ? static_cast<std::size_t>(neq) * MAX_NNZ : 0;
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

// order = 0 .. n - 1 sorted by node tag (a stable insertion sort).
void sortByColumn(const int* tags, int n, int* order) {
  for (int p = 0; p < n; ++p) {
    int q = p;
    for (; q > 0 && tags[order[q - 1]] > tags[p]; --q) order[q] = order[q - 1];
    order[q] = p;
  }
}

struct FreeDeleter {
  void operator()(double* p) const { std::free(p); }
};

// n doubles of 0.0 from calloc: pages that are never written stay unmapped.
std::unique_ptr<double[], FreeDeleter> zeroedArray(std::size_t n) {
  double* p = static_cast<double*>(std::calloc(n > 0 ? n : 1, sizeof(double)));
  if (!p) throw std::bad_alloc();
  return std::unique_ptr<double[], FreeDeleter>(p);
}

// Elements of each node in ascending element order, found by counting: the
// elements of node r are elems[first[r]] to elems[first[r + 1] - 1]. An
// element that repeats a node is listed once per occurrence.
void nodeIncidence(const FeModel& m, int npe, int neq, std::vector<std::size_t>& first,
                   std::vector<int>& elems) {
  first.assign(static_cast<std::size_t>(neq) + 1, 0);
  for (int k = 0; k < m.Ne; ++k)
    for (int l = 0; l < npe; ++l) ++first[m.connect[k][l]];  // tag t is node t - 1
  for (int r = 1; r <= neq; ++r) first[r] += first[r - 1];
  elems.resize(first[neq]);
  // Placing moves first[r] from the start of node r to the start of r + 1;
  // shifting by one position restores the starts.
  for (int k = 0; k < m.Ne; ++k)
    for (int l = 0; l < npe; ++l) elems[first[m.connect[k][l] - 1]++] = k;
  for (int r = neq; r > 0; --r) first[r] = first[r - 1];
  first[0] = 0;
}

// Appends x as the output stream's default formatting writes it (general
// notation, 6 significant digits). to_chars with that format and precision
// is defined to give printf's %g, which is what the stream uses; it is only
// several times faster. Non-finite values go through snprintf itself.
void appendNumber(std::string& out, double x) {
  char tmp[32];
  if (std::isfinite(x)) {
    const std::to_chars_result r =
        std::to_chars(tmp, tmp + sizeof tmp, x, std::chars_format::general, 6);
    out.append(tmp, r.ptr);
  } else {
    const int n = std::snprintf(tmp, sizeof tmp, "%g", x);
    out.append(tmp, n > 0 ? static_cast<std::size_t>(n) : 0);
  }
}

// One .pos list record of the kind's first Npe nodes: coordinates, then
// temperatures.
void appendRecord(std::string& out, const ElementKind& kind, const int* tags,
                  const FeModel& m, const double* temp) {
  out += kind.posRecord;
  out += " (";
  for (int l = 0; l < kind.Npe; ++l) {
    const int n = tags[l] - 1;
    if (l > 0) out += ',';
    appendNumber(out, m.xpoints[n]);
    out += ',';
    appendNumber(out, m.ypoints[n]);
    out += ',';
    appendNumber(out, m.zpoints[n]);
  }
  out += "){";
  for (int l = 0; l < kind.Npe; ++l) {
    if (l > 0) out += ',';
    appendNumber(out, temp[tags[l] - 1]);
  }
  out += "};\n";
}

}  // namespace

Solver::Solver(FeModel fem_) : fem(fem_) {}

// ---------------------------------------------------------------- SolverHeat

SolverHeat::SolverHeat(FeModel fem_)
    : Solver(fem_), neq(fem_.N), nrow(nullptr), ncol(nullptr), A(nullptr),
      temp(nullptr), b(nullptr), usedSlots(0), orderedSolves(0) {
  const std::size_t n = neq > 0 ? neq : 0;
  auto r = filledArray<int>(n + 1, 0);
  auto c = filledArray<int>(slotCount(neq), -1);
  auto v = zeroedArray(slotCount(neq));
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
  std::free(A);
  delete[] temp;
  delete[] b;
}

double* SolverHeat::getTemperature() { return temp; }

// Brings ncol and A back to the free reserved-slot layout.
void SolverHeat::resetLayout() {
  std::fill(ncol, ncol + usedSlots, -1);
  std::fill(A, A + usedSlots, 0.0);
  usedSlots = 0;
}

// Structure from the connectivity alone: for each row the ascending
// distinct columns of the nodes of its elements, written straight to their
// compact places, with nrow. Each value slot of a row starts at -0.0, the
// identity of addition (-0.0 + v == v bit for bit, for v = +0.0 too), so
// that adding every contribution gives what storing the first and adding
// the rest gives.
void SolverHeat::buildRowStructure() {
  const int npe = Element(fem.Type).Npe;
  std::vector<std::size_t> first;
  std::vector<int> elems;
  nodeIncidence(fem, npe, neq, first, elems);

  std::vector<int> seenInRow(neq > 0 ? neq : 0, -1);  // row that last took the column
  int cols[MAX_NNZ];
  nrow[0] = 0;
  for (int r = 0; r < neq; ++r) {
    int count = 0;
    for (std::size_t p = first[r]; p < first[r + 1]; ++p) {
      const int* tags = fem.connect[elems[p]];
      for (int l = 0; l < npe; ++l) {
        const int c = tags[l] - 1;
        if (seenInRow[c] == r) continue;
        if (count == MAX_NNZ) throwRowCapacityError(first, elems);
        seenInRow[c] = r;
        cols[count++] = c;
      }
    }
    std::sort(cols, cols + count);
    const std::size_t at = nrow[r];
    std::copy(cols, cols + count, ncol + at);
    std::fill(A + at, A + at + count, -0.0);
    nrow[r + 1] = nrow[r] + count;
    usedSlots = nrow[r + 1];
  }
}

// Names the node whose row overflows first in element and (i, j) order,
// the contribution at which a slot-by-slot assembly would run out of room.
void SolverHeat::throwRowCapacityError(const std::vector<std::size_t>& first,
                                       const std::vector<int>& elems) const {
  const long long npe = Element(fem.Type).Npe;
  long long firstOverflow = LLONG_MAX;  // (k, i, j) as k * npe^2 + i * npe + j
  int node = 0;
  std::vector<int> seenInRow(neq, -1);
  for (int r = 0; r < neq; ++r) {
    int count = 0;
    long long at = LLONG_MAX;
    for (std::size_t p = first[r]; p < first[r + 1] && at == LLONG_MAX; ++p) {
      const int k = elems[p];
      if (p > first[r] && elems[p - 1] == k) continue;  // a repeated node
      const int* tags = fem.connect[k];
      for (int i = 0; i < npe && at == LLONG_MAX; ++i) {
        if (tags[i] - 1 != r) continue;
        for (int j = 0; j < npe; ++j) {
          const int c = tags[j] - 1;
          if (seenInRow[c] == r) continue;
          seenInRow[c] = r;
          if (++count > MAX_NNZ) {
            at = (k * npe + i) * npe + j;
            break;
          }
        }
      }
    }
    if (at < firstOverflow) {
      firstOverflow = at;
      node = r + 1;
    }
  }
  throw InputError(fem.model ? fem.model : "", 0,
                   "node " + std::to_string(node) + " is coupled to more than " +
                       std::to_string(MAX_NNZ - 1) + " other nodes");
}

// Each contribution is added to the slot of its column, in element order
// and within an element in (i, j) order. The slots of an element's columns
// in row r are found in one walk along the row, the columns taken in
// ascending order.
void SolverHeat::addElementMatrices() {
  const int npe = Element(fem.Type).Npe;
  int byColumn[MAX_E];          // local node numbers in ascending column order
  std::size_t slotOf[MAX_E];    // slot of column j in the current row
  for (int k = 0; k < fem.Ne; ++k) {
    Element e(fem.Type);
    fillElement(e, fem.connect[k], fem);
    e.stiffnessMatrix();
    if (fem.time) e.massMatrix();
    sortByColumn(e.nodes, npe, byColumn);
    for (int i = 0; i < npe; ++i) {
      const int* slot = ncol + nrow[e.nodes[i] - 1];
      for (int t = 0; t < npe; ++t) {
        const int j = byColumn[t];
        while (*slot != e.nodes[j] - 1) ++slot;
        slotOf[j] = slot - ncol;
      }
      for (int j = 0; j < npe; ++j) {
        // transient: v = dt K + M
        const double v = fem.time ? e.kmat[i][j] * fem.dt + e.mmat[i][j] : e.kmat[i][j];
        A[slotOf[j]] += v;
      }
    }
  }
}

void SolverHeat::assembleGAM() {
  resetLayout();
  buildRowStructure();
  addElementMatrices();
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
    assembleGRHSV();             // b = F + M T_old
    dirichletBC();               // penalty rows of the prescribed temperatures
    iter = solveLinearSystem();  // K T = b, or (dt K + M) T_new = b
  }
  return iter;
}

bool SolverHeat::localityCopyFits(std::size_t nnz, int neq) {
  const std::size_t n = neq > 0 ? neq : 0;
  return nnz + nnz + n + 1 <= slotCount(neq);
}

// The copy lives in the spare slots beyond nrow[neq]: its columns, then its
// row pointers in ncol, its values in A. They are lent for the one solve
// and given back as -1 and 0.0 however it ends; usedSlots covers them
// meanwhile, so an assembly after a failure clears them too.
int SolverHeat::solveLinearSystem() {
  const std::size_t nnz = nrow[neq];
  if (!localityCopyFits(nnz, neq))
    return linalg::pcg(nrow, ncol, A, temp, b, neq, PCG_TOL, MAX_ITER);

  const std::size_t n = neq;
  struct LentSlots {
    SolverHeat& s;
    const std::size_t begin, end;
    LentSlots(SolverHeat& solver, std::size_t from, std::size_t to)
        : s(solver), begin(from), end(to) {
      s.usedSlots = end;
    }
    ~LentSlots() {
      std::fill(s.ncol + begin, s.ncol + end, -1);
      std::fill(s.A + begin, s.A + end, 0.0);
      s.usedSlots = begin;
    }
  } lent(*this, nnz, nnz + nnz + n + 1);
  int* const pc = ncol + nnz;
  int* const pr = pc + nnz;
  double* const pv = A + nnz;

  std::vector<int> old(n), pos(n);
  linalg::reverseCuthillMcKee(nrow, ncol, neq, old.data(), pos.data());
  linalg::permuteCsr(nrow, ncol, A, neq, old.data(), pos.data(), pr, pc, pv);
  ++orderedSolves;
  return linalg::pcgOrdered(pr, pc, pv, old.data(), pos.data(), temp, b, neq, PCG_TOL,
                            MAX_ITER);
}

void SolverHeat::writeResults() {
  const char* const path = "output.pos";
  std::ofstream out(path, std::ios::out | std::ios::trunc);
  if (!out) {
    std::cerr << path << ": cannot be created for writing" << std::endl;
    return;
  }
  // Records are formatted into a buffer that is written in large blocks.
  const std::size_t BLOCK = 1 << 20;
  std::string text = "View \"Temperature\" {\n";
  text.reserve(BLOCK + 4096);
  const ElementKind* kind = findElementKind(fem.Type);
  if (kind && kind->posRecord && kind->Npe <= fem.Npe)
    for (int k = 0; k < fem.Ne; ++k) {
      appendRecord(text, *kind, fem.connect[k], fem, temp);
      if (text.size() >= BLOCK) {
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        text.clear();
      }
    }
  text += "};\n";
  out.write(text.data(), static_cast<std::streamsize>(text.size()));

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
