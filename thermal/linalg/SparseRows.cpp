#include "linalg/SparseRows.h"

#include <algorithm>

#include "linalg/ParallelBlocks.h"

namespace thermal {

namespace {

// Rows per chunk of the transposition's loops, handed to the threads as
// they come free (the counts are atomic and each row is sorted at the
// end, so the order they run in does not matter).
constexpr std::int32_t kTransposeChunk = 4096;

}  // namespace

SparseRows transposeRows(std::int32_t rows, std::int32_t cols, const std::int64_t* rowPtr, const std::int32_t* col,
                         const double* val, const std::uint8_t* keep) {
  // 1. entries per column, counted with integer atomics
  // 2. row pointers of the transpose
  // 3. entries placed in any order through atomic cursors
  // 4. each transposed row sorted by its column (the source row), which
  //    fixes the result whatever order step 3 took
  SparseRows T;
  T.rows = cols;
  T.cols = rows;
  T.rowPtr.assign(static_cast<std::size_t>(cols) + 1, 0);
  std::int64_t* count = T.rowPtr.data() + 1;
  const int threads = threadsFor(rowPtr[rows]);
#pragma omp parallel for schedule(dynamic, kTransposeChunk) num_threads(threads) if (threads > 1)
  for (std::int32_t i = 0; i < rows; ++i)
    for (std::int64_t j = rowPtr[i], e = rowPtr[i + 1]; j < e; ++j) {
      if (keep && !keep[j]) continue;
#pragma omp atomic
      count[col[j]] += 1;
    }
  for (std::int32_t k = 0; k < cols; ++k) T.rowPtr[k + 1] += T.rowPtr[k];

  T.col.resize(static_cast<std::size_t>(T.nnz()));
  if (val) T.val.resize(static_cast<std::size_t>(T.nnz()));
  std::vector<std::int64_t> cursor(T.rowPtr.begin(), T.rowPtr.end() - 1);
#pragma omp parallel for schedule(dynamic, kTransposeChunk) num_threads(threads) if (threads > 1)
  for (std::int32_t i = 0; i < rows; ++i)
    for (std::int64_t j = rowPtr[i], e = rowPtr[i + 1]; j < e; ++j) {
      if (keep && !keep[j]) continue;
      std::int64_t at;
#pragma omp atomic capture
      at = cursor[col[j]]++;
      T.col[at] = i;
      if (val) T.val[at] = val[j];
    }

#pragma omp parallel for schedule(dynamic, kTransposeChunk) num_threads(threads) if (threads > 1)
  for (std::int32_t k = 0; k < cols; ++k) {
    const std::int64_t begin = T.rowPtr[k], end = T.rowPtr[k + 1];
    for (std::int64_t p = begin + 1; p < end; ++p) {
      const std::int32_t c = T.col[p];
      const double v = val ? T.val[p] : 0.0;
      std::int64_t q = p;
      for (; q > begin && T.col[q - 1] > c; --q) {
        T.col[q] = T.col[q - 1];
        if (val) T.val[q] = T.val[q - 1];
      }
      T.col[q] = c;
      if (val) T.val[q] = v;
    }
  }
  return T;
}

namespace {

// Dense accumulator of one coarse row: sum[J] gathers column J, seen[J]
// tells whether J is in cols yet. A column is new for few of the products
// of a row, so the test is well predicted; a branch-free append would make
// every product wait for the load of seen[J] through the count.
struct RowAccumulator {
  std::vector<double> sum;
  std::vector<std::uint8_t> seen;
  std::vector<std::int32_t> cols;
  std::size_t count = 0;
  explicit RowAccumulator(std::int32_t n)
      : sum(static_cast<std::size_t>(n), 0.0), seen(static_cast<std::size_t>(n), 0), cols(64) {}

  void add(std::int32_t c, double v) {
    if (!seen[c]) {
      if (count == cols.size()) cols.resize(2 * count);
      cols[count++] = c;
      seen[c] = 1;
    }
    sum[c] += v;
  }
};

}  // namespace

CsrMatrix galerkinProduct(const SparseRows& R, const CsrMatrix& A, const SparseRows& P) {
  // Coarse row I = sum over the entries r_Ii of R, a_ij of A, p_jJ of P of
  // r_Ii a_ij p_jJ, summed per column J in that loop order; then the
  // columns sorted and the values gathered along. (Forming A P first costs
  // as much here and holds a matrix larger than A.)
  CsrMatrix C;
  C.n = R.rows;
  const std::int64_t* rp = R.rowPtr.data();
  const std::int32_t* rc = R.col.data();
  const double* rv = R.val.data();
  const std::int64_t* ap = A.rowPtr.data();
  const std::int32_t* ac = A.col.data();
  const double* av = A.val.data();
  const std::int64_t* pp = P.rowPtr.data();
  const std::int32_t* pc = P.col.data();
  const double* pv = P.val.data();
  auto fillRow = [=](std::int32_t I, RowAccumulator& acc, std::vector<std::int32_t>& cols,
                     std::vector<double>& vals) {
    acc.add(I, 0.0);  // the diagonal is always stored
    for (std::int64_t k = rp[I], ke = rp[I + 1]; k < ke; ++k) {
      const std::int32_t i = rc[k];
      const double r = rv[k];
      for (std::int64_t j = ap[i], je = ap[i + 1]; j < je; ++j) {
        const double a = av[j];
        if (a == 0.0) continue;
        const double ra = r * a;
        const std::int32_t cj = ac[j];
        for (std::int64_t l = pp[cj], le = pp[cj + 1]; l < le; ++l) acc.add(pc[l], ra * pv[l]);
      }
    }
    const auto first = acc.cols.begin(), last = first + static_cast<std::ptrdiff_t>(acc.count);
    std::sort(first, last);
    for (auto it = first; it != last; ++it) {
      const std::int32_t c = *it;
      const double v = acc.sum[c];
      acc.sum[c] = 0.0;
      acc.seen[c] = 0;
      if (v == 0.0 && c != I) continue;
      cols.push_back(c);
      vals.push_back(v);
    }
    acc.count = 0;
  };
  // coarse rows hold about twice the entries of the fine ones
  const std::int64_t expected = A.n > 0 ? std::min<std::int64_t>(P.cols, 5 * A.nnz() / (2 * A.n) + 8) : 0;
  buildRows(C.n, expected, RowAccumulator(P.cols), fillRow, C.rowPtr, C.col, C.val);
  return C;
}

void multiply(const SparseRows& M, const double* x, double* y) {
  const std::int64_t* rp = M.rowPtr.data();
  const std::int32_t* c = M.col.data();
  const double* v = M.val.data();
  parallelFor(M.rows, [=](std::int64_t i) {
    double s = 0.0;
    for (std::int64_t j = rp[i], e = rp[i + 1]; j < e; ++j) s += v[j] * x[c[j]];
    y[i] = s;
  });
}

void multiplyAdd(const SparseRows& M, const double* x, double* y) {
  const std::int64_t* rp = M.rowPtr.data();
  const std::int32_t* c = M.col.data();
  const double* v = M.val.data();
  parallelFor(M.rows, [=](std::int64_t i) {
    double s = y[i];
    for (std::int64_t j = rp[i], e = rp[i + 1]; j < e; ++j) s += v[j] * x[c[j]];
    y[i] = s;
  });
}

}  // namespace thermal
