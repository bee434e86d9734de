#include "AMG.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

#include "SLAF.h"

namespace linalg {

namespace {

// Marker of a point that the first splitting pass has assigned.
const int ASSIGNED = -999;

// Row maximum of the strength test: max(0, largest -a_ij with j != i).
double strengthRowMax(const int* r, const int* c, const double* v,
                      const int i) {
  double max_value = 0.0;
  for (int j = r[i], e = r[i + 1]; j < e; ++j)
    if (-v[j] > max_value && c[j] != i) max_value = std::fabs(v[j]);
  return max_value;
}

inline bool isStrong(const int* c, const double* v, const int i, const int j,
                     const double theta, const double max_value) {
  return -v[j] > theta * max_value && c[j] != i;
}

// Position of the first entry of row i with column col, or -1.
inline int findInRow(const int* r, const int* c, const int i, const int col) {
  for (int j = r[i], e = r[i + 1]; j < e; ++j)
    if (c[j] == col) return j;
  return -1;
}

// Forward Gauss-Seidel sweep: x_j = (b_j - sum_k a_jk x_k) / a_jj + x_j,
// the sum over the whole stored row with the current values of x.
void gaussSeidelSweep(const int* r, const int* c, const double* v,
                      const double* d, double* x, const double* b,
                      const int n) {
  for (int j = 0; j < n; ++j) {
    const double sigma = rowProduct(r, c, v, x, j);
    x[j] = (b[j] - sigma) / d[j] + x[j];
  }
}

// Transpose of the n x m CSR matrix (r, c, v) by counting: rows of the
// result list their columns ascending. tr has m + 1 entries.
void transposeByCounting(const int* r, const int* c, const double* v,
                         const int n, const int m, std::vector<int>& tr,
                         std::vector<int>& tc, std::vector<double>& tv) {
  const int nnz = r[n];
  std::vector<int> fill(m, 0);
  for (int e = 0; e < nnz; ++e) fill[c[e]] += 1;
  tr.assign(m + 1, 0);
  for (int k = 0; k < m; ++k) tr[k + 1] = tr[k] + fill[k];
  for (int k = 0; k < m; ++k) fill[k] = tr[k];
  tc.assign(nnz, 0);
  tv.assign(nnz, 0.0);
  for (int i = 0; i < n; ++i)
    for (int e = r[i], f = r[i + 1]; e < f; ++e) {
      const int p = fill[c[e]]++;
      tc[p] = i;
      tv[p] = v[e];
    }
}

// Exact number of structurally nonzero entries of the product P Q, where P
// has np rows and Q has m columns. Marks column k for row i with -(i+1).
int countProduct(const int* pr, const int* pc, const int np, const int* qr,
                 const int* qc, const int m) {
  std::vector<int> marker(m, 0);
  int nnz = 0;
  for (int i = 0; i < np; ++i)
    for (int j = pr[i], e = pr[i + 1]; j < e; ++j)
      for (int l = qr[pc[j]], f = qr[pc[j] + 1]; l < f; ++l)
        if (marker[qc[l]] != -(i + 1)) {
          marker[qc[l]] = -(i + 1);
          nnz += 1;
        }
  return nnz;
}

// Sorts positions start .. end - 1 of a product row by column, values moving
// along, where where[k] is the position at which column k was appended. The
// columns of such a row are distinct, so every sort leaves the arrangement
// that sort() gives; long rows (quadratic elements give hundreds of
// columns on coarse levels) sort the columns alone and then gather the
// values through where[].
void sortRowByColumn(int* rc, double* rv, const int start, const int end,
                     const std::vector<int>& where, std::vector<double>& rowValues) {
  if (end - start <= 32) {
    for (int i = start + 1; i < end; ++i) {
      const int col = rc[i];
      const double val = rv[i];
      int j = i - 1;
      for (; j >= start && rc[j] > col; --j) {
        rc[j + 1] = rc[j];
        rv[j + 1] = rv[j];
      }
      rc[j + 1] = col;
      rv[j + 1] = val;
    }
    return;
  }
  rowValues.assign(rv + start, rv + end);
  std::sort(rc + start, rc + end);
  for (int p = start; p < end; ++p) rv[p] = rowValues[where[rc[p]] - start];
}

// Product P Q into (rr, rc, rv), rr with np + 1 entries, rc/rv with the
// count of countProduct; Q has m columns. Each row takes its terms
// p_ij * q_jk in order: the first term of a column is stored, later ones
// are added to it; then the row is sorted by column. where[k] holds the
// position of column k in the row under construction (valid while
// rowOf[k] == i), which finds the same entry as a search of the row.
void fillProduct(const int* pr, const int* pc, const double* pv,
                 const int np, const int* qr, const int* qc, const double* qv,
                 const int m, int* rr, int* rc, double* rv) {
  std::vector<int> rowOf(m, -1), where(m, 0);
  std::vector<double> rowValues;
  rr[0] = 0;
  int indx = 0;
  for (int i = 0; i < np; ++i) {
    const int start = indx;
    for (int j = pr[i], e = pr[i + 1]; j < e; ++j)
      for (int l = qr[pc[j]], f = qr[pc[j] + 1]; l < f; ++l) {
        const int k = qc[l];
        const double term = pv[j] * qv[l];
        if (rowOf[k] == i) {
          rv[where[k]] += term;
        } else {
          rowOf[k] = i;
          where[k] = indx;
          rc[indx] = k;
          rv[indx] = term;
          indx += 1;
        }
      }
    sortRowByColumn(rc, rv, start, indx, where, rowValues);
    rr[i + 1] = indx;
  }
}

// A CSR matrix owned by the function that builds it.
struct CsrRows {
  std::vector<int> r, c;
  std::vector<double> v;
};

// Hands a CSR matrix over to hierarchy slots (plain arrays released by the
// owner of the tables).
void storeLevel(const CsrRows& a, int*& r, int*& c, double*& v) {
  r = new int[a.r.size()];
  std::copy(a.r.begin(), a.r.end(), r);
  c = new int[a.c.size()];
  std::copy(a.c.begin(), a.c.end(), c);
  v = new double[a.v.size()];
  std::copy(a.v.begin(), a.v.end(), v);
}

// Product P Q as in fillProduct, each row gathered in a dense accumulator
// of m doubles with a marker array (-1 = column not reached in this row),
// both reset for every row, and stored by a scan of all m columns.
CsrRows denseProduct(const int* pr, const int* pc, const double* pv,
                     const int np, const int* qr, const int* qc,
                     const double* qv, const int m) {
  std::vector<int> marker(m, -1);
  std::vector<double> acc(m, 0.0);
  CsrRows t;
  t.r.assign(np + 1, 0);
  for (int i = 0; i < np; ++i) {  // pass 1: row counts
    int count = 0;
    for (int j = pr[i], e = pr[i + 1]; j < e; ++j)
      for (int l = qr[pc[j]], f = qr[pc[j] + 1]; l < f; ++l)
        if (marker[qc[l]] != i) {
          marker[qc[l]] = i;
          count += 1;
        }
    t.r[i + 1] = t.r[i] + count;
  }
  t.c.assign(t.r[np], 0);
  t.v.assign(t.r[np], 0.0);
  int indx = 0;
  for (int i = 0; i < np; ++i) {  // pass 2: gather and store
    std::fill(marker.begin(), marker.end(), -1);
    std::fill(acc.begin(), acc.end(), 0.0);
    for (int j = pr[i], e = pr[i + 1]; j < e; ++j)
      for (int l = qr[pc[j]], f = qr[pc[j] + 1]; l < f; ++l) {
        const int k = qc[l];
        const double term = pv[j] * qv[l];
        if (marker[k] == -1) {
          marker[k] = 0;
          acc[k] = term;
        } else {
          acc[k] += term;
        }
      }
    for (int k = 0; k < m; ++k)
      if (marker[k] != -1) {
        t.c[indx] = k;
        t.v[indx] = acc[k];
        indx += 1;
      }
  }
  return t;
}

// Merge of two ascending index lists: true if they share an index, and the
// sum of pv * qv over the shared indices, in ascending index order.
bool mergeDot(const int* pc, const double* pv, const int pn, const int* qc,
              const double* qv, const int qn, double& sum) {
  bool shared = false;
  int a = 0;
  int b = 0;
  while (a < pn && b < qn) {
    if (pc[a] == qc[b]) {
      const double term = pv[a] * qv[b];
      sum = shared ? sum + term : term;
      shared = true;
      ++a;
      ++b;
    } else if (pc[a] < qc[b]) {
      ++a;
    } else {
      ++b;
    }
  }
  return shared;
}

// All pairs (row i of P, row j of Q) that share an index: the result row i
// holds column j with the merged sum. Counts first, then fills.
CsrRows mergeProduct(const int* pr, const int* pc, const double* pv,
                     const int np, const int* qr, const int* qc,
                     const double* qv, const int nq) {
  CsrRows t;
  t.r.assign(np + 1, 0);
  double sum = 0.0;
  for (int i = 0; i < np; ++i) {
    int count = 0;
    for (int j = 0; j < nq; ++j)
      if (mergeDot(pc + pr[i], pv + pr[i], pr[i + 1] - pr[i], qc + qr[j],
                   qv + qr[j], qr[j + 1] - qr[j], sum))
        count += 1;
    t.r[i + 1] = t.r[i] + count;
  }
  t.c.assign(t.r[np], 0);
  t.v.assign(t.r[np], 0.0);
  int indx = 0;
  for (int i = 0; i < np; ++i)
    for (int j = 0; j < nq; ++j)
      if (mergeDot(pc + pr[i], pv + pr[i], pr[i + 1] - pr[i], qc + qr[j],
                   qv + qr[j], qr[j + 1] - qr[j], sum)) {
        t.c[indx] = j;
        t.v[indx] = sum;
        indx += 1;
      }
  return t;
}

}  // namespace

void amg(const int* r, const int* c, const double* v, double* x,
         const double* b, const int n, const double theta, const double tol) {
  AmgHierarchy h;
  amg_init(r, c, v, h.ar, h.ac, h.av, h.ad, h.matrixSizes, n);
  const int level = amg_setup(h.ar, h.ac, h.av, h.ad, h.wr, h.wc, h.wv,
                              h.matrixSizes, AMG_MAX_STEPS, theta);
  int ii = 0;
  double err = 1.0;
  // A NaN norm fails err > tol and ends the loop after its line.
  while (err > tol && ii < AMG_MAX_CYCLES) {
    amg_solve(h.ar, h.ac, h.av, h.ad, h.wr, h.wc, h.wv, x, b, h.matrixSizes,
              2, 1, level, 0);
    err = error(h.ar[0], h.ac[0], h.av[0], x, b, n);
    std::cout << "error: " << err << std::endl;
    ii += 1;
  }
}

void amg_init(const int* r, const int* c, const double* v, int** ar, int** ac,
              double** av, double** ad, int* ASizes, const int n) {
  ASizes[0] = n;
  const int nnz = r[n];
  ar[0] = new int[n + 1];
  std::copy(r, r + n + 1, ar[0]);
  ac[0] = new int[nnz];
  std::copy(c, c + nnz, ac[0]);
  av[0] = new double[nnz];
  std::copy(v, v + nnz, av[0]);
  // A row without a stored diagonal keeps 0.0 here.
  ad[0] = new double[n]();
  for (int i = 0; i < n; ++i) {
    const int j = findInRow(r, c, i, i);
    if (j >= 0) ad[0][i] = v[j];
  }
}

int amg_setup(int** ar, int** ac, double** av, double** ad, int** wr,
              int** wc, double** wv, int* ASizes, int level,
              const double theta) {
  int i = 0;
  while (i < level && ASizes[i] > AMG_MIN_COARSEN) {
    // 1. strength S, its transpose and the dependant counts
    // 2. C/F splitting in two passes
    // 3. interpolation W_i, then A_{i+1} = W_i^T A_i W_i
    const int N = ASizes[i];
    const int rptr_size = N + 1;
    const int ssize =
        strength_matrix_size(ar[i], ac[i], av[i], rptr_size, theta);
    std::vector<int> lambda(N, 0);
    std::vector<unsigned int> cfpoints(N, 0);
    std::vector<int> srow(N + 1, 0), scol(ssize, 0);
    std::vector<double> sval(ssize, 0.0);
    std::vector<int> strow(N + 1, 0), stcol(ssize, 0);
    std::vector<double> stval(ssize, 0.0);

    strength_matrix(ar[i], ac[i], av[i], srow.data(), scol.data(),
                    sval.data(), lambda.data(), rptr_size, theta);
    strength_transpose_matrix(srow.data(), scol.data(), sval.data(),
                              strow.data(), stcol.data(), stval.data(),
                              lambda.data(), rptr_size, theta);
    pre_cpoint3(srow.data(), scol.data(), strow.data(), stcol.data(),
                lambda.data(), cfpoints.data(), rptr_size);
    post_cpoint(srow.data(), scol.data(), cfpoints.data(), rptr_size);
    const int numCPoints =
        weight_matrix(ar[i], ac[i], av[i], ad[i], srow.data(), scol.data(),
                      sval.data(), wr, wc, wv, cfpoints.data(), rptr_size, i);
    galerkin_prod2(ar, ac, av, ad, wr, wc, wv, rptr_size, numCPoints, i);
    ASizes[i + 1] = numCPoints;
    i += 1;
  }
  return i;
}

int strength_matrix_size(const int* r, const int* c, const double* v,
                         int rptr_size, const double theta) {
  const int N = rptr_size - 1;
  int str_size = 0;
  for (int i = 0; i < N; ++i) {
    const double max_value = strengthRowMax(r, c, v, i);
    for (int j = r[i], e = r[i + 1]; j < e; ++j)
      if (isStrong(c, v, i, j, theta, max_value)) str_size += 1;
  }
  return str_size;
}

void strength_matrix(const int* r, const int* c, const double* v, int* sr,
                     int* sc, double* sv, int* lambda, int rptr_size,
                     const double theta) {
  const int N = rptr_size - 1;
  int ind = 0;
  for (int i = 0; i < N; ++i) {
    const double max_value = strengthRowMax(r, c, v, i);
    sr[i + 1] = sr[i];
    for (int j = r[i], e = r[i + 1]; j < e; ++j)
      if (isStrong(c, v, i, j, theta, max_value)) {
        sc[ind] = c[j];
        lambda[c[j]] += 1;
        sv[ind] = v[j];
        ind += 1;
        sr[i + 1] += 1;
      }
  }
}

void strength_transpose_matrix(int* sr, int* sc, double* sv, int* str,
                               int* stc, double* stv, int* lambda,
                               int rptr_size, const double /*theta*/) {
  const int N = rptr_size - 1;
  for (int i = 0; i < N; ++i) str[i + 1] = str[i] + lambda[i];
  std::vector<unsigned int> tmp(N, 0);
  for (int i = 0; i < N; ++i)
    for (int j = sr[i], e = sr[i + 1]; j < e; ++j) {
      const int k = sc[j];
      const int p = str[k] + static_cast<int>(tmp[k]);
      stc[p] = i;
      stv[p] = sv[j];
      tmp[k] += 1;
    }
}

int compare_structs(const void* a, const void* b) {
  const array* x = static_cast<const array*>(a);
  const array* y = static_cast<const array*>(b);
  if (x->value < y->value) return 1;
  if (x->value == y->value) return 0;
  return -1;
}

namespace {

// Steps 4.4 to 4.6 of a pick, shared by both first-pass variants: p becomes
// a C point, its unassigned dependants F points, and every unassigned point
// those depend on gets its count raised. onRaised(k) is told of each raise.
template <class OnRaised>
void assignAround(const unsigned int p, const int* sr, const int* sc,
                  const int* str, const int* stc, int* lambda,
                  unsigned int* cfpoints, int& num_nodes_not_assign,
                  OnRaised onRaised) {
  cfpoints[p] = 1;
  lambda[p] = ASSIGNED;
  num_nodes_not_assign -= 1;
  for (int j = str[p], e = str[p + 1]; j < e; ++j) {
    const int f = stc[j];
    if (lambda[f] == ASSIGNED) continue;
    lambda[f] = ASSIGNED;
    num_nodes_not_assign -= 1;
    for (int l = sr[f], g = sr[f + 1]; l < g; ++l) {
      const int k = sc[l];
      if (lambda[k] == ASSIGNED) continue;
      lambda[k] += 1;
      onRaised(k);
    }
  }
}

}  // namespace

void pre_cpoint3(int* sr, int* sc, int* str, int* stc, int* lambda,
                 unsigned int* cfpoints, int rptr_size) {
  const int N = rptr_size - 1;
  if (N <= 0) return;
  std::vector<unsigned int> nodesToCheck(N, 0);
  std::vector<array> sortedLambda(N);
  for (int i = 0; i < N; ++i)
    sortedLambda[i] = {lambda[i], static_cast<unsigned int>(i)};
  // Stable: equal counts stay in ascending point order on every platform.
  std::stable_sort(sortedLambda.begin(), sortedLambda.end(),
                   [](const array& a, const array& b) {
                     return compare_structs(&a, &b) < 0;
                   });

  // listedIn[k] == pick: k was appended to nodesToCheck in that pick, so the
  // "already listed" test costs O(1) however long the list grows.
  std::vector<int> listedIn(N, -1);
  int pick = 0;
  int locInSortedLambda = 0;
  int numOfNodesToCheck = 1;
  int num_nodes_not_assign = N;
  while (num_nodes_not_assign > 0) {
    while (locInSortedLambda < N - 1 &&
           lambda[sortedLambda[locInSortedLambda].id] == ASSIGNED)
      locInSortedLambda += 1;
    nodesToCheck[0] = sortedLambda[locInSortedLambda].id;

    int max_value = ASSIGNED;
    unsigned int max_index = 0;
    for (int i = 0; i < numOfNodesToCheck; ++i)
      if (lambda[nodesToCheck[i]] > max_value) {
        max_value = lambda[nodesToCheck[i]];
        max_index = nodesToCheck[i];
      }

    pick += 1;
    numOfNodesToCheck = 1;
    assignAround(max_index, sr, sc, str, stc, lambda, cfpoints,
                 num_nodes_not_assign, [&](const int k) {
                   const unsigned int uk = static_cast<unsigned int>(k);
                   if (uk == nodesToCheck[0] || listedIn[k] == pick) return;
                   listedIn[k] = pick;
                   nodesToCheck[numOfNodesToCheck] = uk;
                   numOfNodesToCheck += 1;
                 });
  }
}

void pre_cpoint(int* sr, int* sc, int* str, int* stc, int* lambda,
                unsigned int* cfpoints, int rptr_size) {
  const int N = rptr_size - 1;
  int idSize = N;
  std::vector<unsigned int> id(N > 0 ? N : 0);
  for (int i = 0; i < N; ++i) id[i] = static_cast<unsigned int>(i);
  int num_nodes_not_assign = N;
  while (num_nodes_not_assign > 0) {
    int max_value = ASSIGNED;
    unsigned int max_index = 0;
    int index = 0;
    for (int i = 0; i < idSize; ++i) {
      if (lambda[id[i]] == ASSIGNED) continue;
      if (lambda[id[i]] > max_value) {
        max_value = lambda[id[i]];
        max_index = id[i];
      }
      id[index] = id[i];
      index += 1;
    }
    idSize = index;
    assignAround(max_index, sr, sc, str, stc, lambda, cfpoints,
                 num_nodes_not_assign, [](const int) {});
  }
}

void post_cpoint(int* sr, int* sc, unsigned int* cfpoints, int rptr_size) {
  const int N = rptr_size - 1;
  int max_nstrc = 0;
  for (int i = 0; i < N; ++i) max_nstrc = std::max(max_nstrc, sr[i + 1] - sr[i]);
  std::vector<int> scpoints(max_nstrc, 0);
  for (int i = 0; i < N; ++i) {
    if (cfpoints[i] != 0) continue;
    int scindex = 0;
    for (int j = sr[i], e = sr[i + 1]; j < e; ++j)
      if (cfpoints[sc[j]] == 1) scpoints[scindex++] = sc[j];
    if (scindex == 0)
      std::cout << "ERROR: no cpoint for the f-point " << i << std::endl;
    for (int j = sr[i], e = sr[i + 1]; j < e; ++j) {
      const int k = sc[j];
      if (cfpoints[k] != 0) continue;
      // Does k depend strongly on one of i's strong C points?
      bool flag = false;
      int ind1 = 0;
      int ind2 = sr[k];
      while (ind1 < scindex && ind2 < sr[k + 1]) {
        if (scpoints[ind1] == sc[ind2]) {
          flag = true;
          break;
        }
        if (scpoints[ind1] < sc[ind2])
          ind1 += 1;
        else
          ind2 += 1;
      }
      if (!flag) {
        cfpoints[k] = 1;
        scpoints[scindex++] = k;
      }
    }
  }
}

int weight_matrix(const int* r, const int* c, const double* v, double* d,
                  int* sr, int* sc, double* sv, int** wr, int** wc,
                  double** wv, unsigned int* cfpoints, int rptr_size,
                  int level) {
  // 1. count C points and entries of W, allocate W
  // 2. number the C points (cfpoints = coarse index + 1)
  // 3. lumped weak sums beta of the F rows
  // 4. rows of W: 1.0 for a C point, direct weights for an F point
  const int N = rptr_size - 1;
  int n_c = 0;
  int wsize = 0;
  int max_srow = 0;
  for (int i = 0; i < N; ++i) {
    n_c += static_cast<int>(cfpoints[i]);
    max_srow = std::max(max_srow, sr[i + 1] - sr[i]);
  }
  wsize = n_c;
  for (int i = 0; i < N; ++i)
    if (cfpoints[i] == 0)
      for (int j = sr[i], e = sr[i + 1]; j < e; ++j)
        if (cfpoints[sc[j]] == 1) wsize += 1;
  wr[level] = new int[N + 1]();
  wc[level] = new int[wsize];
  std::fill(wc[level], wc[level] + wsize, -1);
  wv[level] = new double[wsize]();
  int* const wrow = wr[level];
  int* const wcol = wc[level];
  double* const wval = wv[level];

  unsigned int loc = 0;
  for (int i = 0; i < N; ++i)
    if (cfpoints[i] == 1) cfpoints[i] = ++loc;

  // Weak entries: off-diagonal entries of row i of A that are not in row i
  // of S. S is a subsequence of the row, so a merge walk finds them.
  std::vector<double> beta(N - n_c, 0.0);
  int ii = 0;
  for (int i = 0; i < N; ++i) {
    if (cfpoints[i] != 0) continue;
    double s = 0.0;
    int ind1 = r[i];
    int ind2 = sr[i];
    while (ind1 < r[i + 1]) {
      if (ind2 < sr[i + 1] && c[ind1] == sc[ind2]) {
        ind2 += 1;
      } else if (c[ind1] != i) {
        s += v[ind1];
      }
      ind1 += 1;
    }
    beta[ii] = s;
    ii += 1;
  }

  std::vector<int> scpts(max_srow), scind(max_srow), sfpts(max_srow);
  std::vector<double> scval(max_srow), sfval(max_srow), alpha(max_srow);
  int index = 0;
  int rindex = 0;
  ii = 0;
  for (int i = 0; i < N; ++i) {
    if (cfpoints[i] != 0) {
      wcol[index] = rindex;
      wval[index] = 1.0;
      index += 1;
      rindex += 1;
      wrow[i + 1] = wrow[i] + 1;
      continue;
    }
    const double aii = d[i];
    int scnum = 0;
    int sfnum = 0;
    for (int j = sr[i], e = sr[i + 1]; j < e; ++j) {
      const int k = sc[j];
      if (cfpoints[k] != 0) {
        scpts[scnum] = k;
        scval[scnum] = sv[j];
        scind[scnum] = static_cast<int>(cfpoints[k]) - 1;
        scnum += 1;
      } else {
        sfpts[sfnum] = k;
        sfval[sfnum] = sv[j];
        sfnum += 1;
      }
    }
    if (scnum == 0) std::cout << "ERROR: no cpoints in row " << i << std::endl;
    if (sfnum == 0) {
      for (int j = 0; j < scnum; ++j) {
        wcol[index] = scind[j];
        wval[index] = -scval[j] / (aii + beta[ii]);
        index += 1;
      }
    } else {
      // alpha_k = sum of the entries of row k of A in the columns of C_i
      for (int kk = 0; kk < sfnum; ++kk) {
        const int k = sfpts[kk];
        double a = 0.0;
        int ind3 = 0;
        int ind4 = r[k];
        while (ind3 < scnum && ind4 < r[k + 1]) {
          if (scpts[ind3] == c[ind4]) {
            a += v[ind4];
            ind3 += 1;
            ind4 += 1;
          } else if (scpts[ind3] < c[ind4]) {
            ind3 += 1;
          } else {
            ind4 += 1;
          }
        }
        alpha[kk] = a;
      }
      // w_ij = -(a_ij + sum_k a_ik a_kj / alpha_k) / (a_ii + beta_i)
      for (int j = 0; j < scnum; ++j) {
        double temp = 0.0;
        for (int kk = 0; kk < sfnum; ++kk) {
          const int pos = findInRow(r, c, sfpts[kk], scpts[j]);
          if (pos < 0) continue;
          if (alpha[kk] == 0.0)
            std::cout << "ERROR: alpha is zero" << std::endl;
          temp += (sfval[kk] * v[pos]) / alpha[kk];
        }
        wcol[index] = scind[j];
        wval[index] = -(temp + scval[j]) / (aii + beta[ii]);
        index += 1;
      }
    }
    ii += 1;
    wrow[i + 1] = wrow[i] + scnum;
  }
  return n_c;
}

void galerkin_prod2(int** ar, int** ac, double** av, double** ad, int** wr,
                    int** wc, double** wv, int rptr_size, int m, int level) {
  // 1. W^T by counting
  // 2-4. T = A W: exact count, then rows gathered in term order and sorted
  // 5-7. A_c = W^T T the same way
  // 8. diagonal array of A_c
  const int n = rptr_size - 1;
  const int* Ar = ar[level];
  const int* Ac = ac[level];
  const double* Av = av[level];
  const int* Wr = wr[level];
  const int* Wc = wc[level];
  const double* Wv = wv[level];

  std::vector<int> wpr, wpc;
  std::vector<double> wpv;
  transposeByCounting(Wr, Wc, Wv, n, m, wpr, wpc, wpv);

  const int tnnz = countProduct(Ar, Ac, n, Wr, Wc, m);
  std::vector<int> tr(n + 1, 0), tc(tnnz, 0);
  std::vector<double> tv(tnnz, 0.0);
  fillProduct(Ar, Ac, Av, n, Wr, Wc, Wv, m, tr.data(), tc.data(), tv.data());

  const int cnnz = countProduct(wpr.data(), wpc.data(), m, tr.data(),
                                tc.data(), m);
  ar[level + 1] = new int[m + 1]();
  ac[level + 1] = new int[cnnz]();
  av[level + 1] = new double[cnnz]();
  // A coarse row without a diagonal entry keeps 0.0 here.
  ad[level + 1] = new double[m]();
  fillProduct(wpr.data(), wpc.data(), wpv.data(), m, tr.data(), tc.data(),
              tv.data(), m, ar[level + 1], ac[level + 1], av[level + 1]);
  for (int i = 0; i < m; ++i) {
    const int j = findInRow(ar[level + 1], ac[level + 1], i, i);
    if (j >= 0) ad[level + 1][i] = av[level + 1][j];
  }
}

void sort(int* array1, double* array2, int start, int end) {
  for (int i = start; i < end; ++i) {
    int index = i;
    for (int j = i + 1; j < end; ++j)
      if (array1[j] < array1[index]) index = j;
    std::swap(array1[i], array1[index]);
    std::swap(array2[i], array2[index]);
  }
}

void galerkin_prod(int** ar, int** ac, double** av, int** wr, int** wc,
                   double** wv, int rptr_size, int m, int level) {
  const int n = rptr_size - 1;
  std::vector<int> wpr, wpc;
  std::vector<double> wpv;
  transposeByCounting(wr[level], wc[level], wv[level], n, m, wpr, wpc, wpv);
  const CsrRows t = denseProduct(ar[level], ac[level], av[level], n,
                                 wr[level], wc[level], wv[level], m);
  const CsrRows a = denseProduct(wpr.data(), wpc.data(), wpv.data(), m,
                                 t.r.data(), t.c.data(), t.v.data(), m);
  storeLevel(a, ar[level + 1], ac[level + 1], av[level + 1]);
}

void galerkin_prod3(int** ar, int** ac, double** av, int** wr, int** wc,
                    double** wv, int rptr_size, int m, int level) {
  // T = W^T A, entry (k, j) merging row k of W^T with row j of A (which is
  // column j for a symmetric A); then A_c = T W, entry (i, j) merging row i
  // of T with row j of W^T (column j of W).
  const int n = rptr_size - 1;
  std::vector<int> wpr, wpc;
  std::vector<double> wpv;
  transposeByCounting(wr[level], wc[level], wv[level], n, m, wpr, wpc, wpv);
  const CsrRows t = mergeProduct(wpr.data(), wpc.data(), wpv.data(), m,
                                 ar[level], ac[level], av[level], n);
  const CsrRows a = mergeProduct(t.r.data(), t.c.data(), t.v.data(), m,
                                 wpr.data(), wpc.data(), wpv.data(), m);
  storeLevel(a, ar[level + 1], ac[level + 1], av[level + 1]);
}

void amg_solve(int** ar, int** ac, double** av, double** ad, int** wr,
               int** wc, double** wv, double* x, const double* b,
               int* ASizes, int n1, int n2, int level, int currentLevel) {
  const int l = currentLevel;
  const int N = ASizes[l];
  if (l >= level) {
    for (int s = 0; s < AMG_COARSE_SWEEPS; ++s)
      gaussSeidelSweep(ar[l], ac[l], av[l], ad[l], x, b, N);
    return;
  }
  const int Nc = ASizes[l + 1];
  const int* Wr = wr[l];
  const int* Wc = wc[l];
  const double* Wv = wv[l];

  for (int s = 0; s < n1; ++s)
    gaussSeidelSweep(ar[l], ac[l], av[l], ad[l], x, b, N);

  std::vector<double> wres(Nc, 0.0);
  {
    std::vector<double> r(N);
    for (int i = 0; i < N; ++i)
      r[i] = b[i] - rowProduct(ar[l], ac[l], av[l], x, i);  // r = b - A x
    for (int i = 0; i < N; ++i)
      for (int k = Wr[i], e = Wr[i + 1]; k < e; ++k)
        wres[Wc[k]] += Wv[k] * r[i];  // wres = W^T r
  }

  std::vector<double> e(Nc, 0.0);
  amg_solve(ar, ac, av, ad, wr, wc, wv, e.data(), wres.data(), ASizes, n1, n2,
            level, l + 1);

  for (int i = 0; i < N; ++i)
    for (int k = Wr[i], f = Wr[i + 1]; k < f; ++k)
      x[i] += Wv[k] * e[Wc[k]];  // x = x + W e

  for (int s = 0; s < n2; ++s)
    gaussSeidelSweep(ar[l], ac[l], av[l], ad[l], x, b, N);
}

AmgHierarchy::~AmgHierarchy() {
  for (int l = 0; l < AMG_MAX_LEVELS; ++l) {
    delete[] ar[l];
    delete[] ac[l];
    delete[] av[l];
    delete[] ad[l];
  }
  for (int l = 0; l < AMG_MAX_STEPS; ++l) {
    delete[] wr[l];
    delete[] wc[l];
    delete[] wv[l];
  }
}

}  // namespace linalg
