#include "linalg/AmgInterpolation.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "linalg/AmgCoarsening.h"
#include "linalg/Preconditioner.h"

namespace thermal {

namespace {

// Scratch of one row: where[J] = position of coarse point J in the
// interpolatory set of the row being built, or -1.
struct InterpolationRow {
  std::vector<std::int32_t> where;
  std::vector<std::int32_t> cols;  // coarse indices of the interpolatory set
  std::vector<double> num;         // numerators of the weights
  std::vector<std::int32_t> order;
  std::vector<std::pair<std::int32_t, double>> hits;  // entries of a fine neighbour's row in the set
  explicit InterpolationRow(std::int32_t coarsePoints) : where(static_cast<std::size_t>(coarsePoints), -1) {}

  void include(std::int32_t J) {
    if (where[J] >= 0) return;
    where[J] = static_cast<std::int32_t>(cols.size());
    cols.push_back(J);
    num.push_back(0.0);
  }
  // Includes the strong coarse points among the coarse entries code[0, n)
  // (a coarse index J for a strong entry, ~J for a weak one), in order,
  // without branches on the data: whether a point is new is unpredictable.
  void includeStrong(const std::int32_t* code, std::int64_t n) {
    std::size_t size = cols.size();
    cols.resize(size + static_cast<std::size_t>(n) + 1);
    for (std::int64_t l = 0; l < n; ++l) {
      const std::int32_t c = code[l];
      const std::int32_t J = c >= 0 ? c : ~c;
      const std::int32_t at = where[J];
      const bool added = (c >= 0) & (at < 0);
      cols[size] = J;
      where[J] = added ? static_cast<std::int32_t>(size) : at;
      size += added;
    }
    cols.resize(size);
    num.resize(size, 0.0);
  }
  void clear() {
    for (std::int32_t J : cols) where[J] = -1;
    cols.clear();
    num.clear();
  }
};

// Keeps the opt.maxElements largest weights (and none below the relative
// truncation), rescaling the kept positive and negative weights to their
// former sums; appends the row in ascending column order.
// Appends the weights of the row in ascending column order.
void appendSorted(InterpolationRow& row, std::vector<std::int32_t>& cols, std::vector<double>& vals) {
  const std::size_t begin = cols.size();
  for (std::size_t k = 0; k < row.cols.size(); ++k) {
    const std::int32_t c = row.cols[k];
    const double w = row.num[k];
    if (w == 0.0) continue;
    cols.push_back(c);
    vals.push_back(w);
    std::size_t q = cols.size() - 1;
    for (; q > begin && cols[q - 1] > c; --q) {
      cols[q] = cols[q - 1];
      vals[q] = vals[q - 1];
    }
    cols[q] = c;
    vals[q] = w;
  }
}

void truncateAndAppend(InterpolationRow& row, const InterpolationOptions& opt, std::vector<std::int32_t>& cols,
                       std::vector<double>& vals) {
  const std::size_t m = row.cols.size();
  if (opt.truncation <= 0.0 && (opt.maxElements <= 0 || m <= static_cast<std::size_t>(opt.maxElements))) {
    appendSorted(row, cols, vals);
    return;
  }
  std::vector<std::int32_t>& order = row.order;
  order.resize(m);
  std::iota(order.begin(), order.end(), 0);
  double largest = 0.0, posAll = 0.0, negAll = 0.0;
  for (double w : row.num) {
    largest = std::max(largest, std::fabs(w));
    (w > 0.0 ? posAll : negAll) += w;
  }
  auto byMagnitude = [&row](std::int32_t p, std::int32_t q) {
    const double a = std::fabs(row.num[p]), b = std::fabs(row.num[q]);
    return a != b ? a > b : row.cols[p] < row.cols[q];
  };
  std::size_t keep = m;
  if (opt.maxElements > 0 && m > static_cast<std::size_t>(opt.maxElements)) {
    std::partial_sort(order.begin(), order.begin() + opt.maxElements, order.end(), byMagnitude);
    keep = static_cast<std::size_t>(opt.maxElements);
  }
  if (opt.truncation > 0.0) {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < keep; ++k)
      if (std::fabs(row.num[order[k]]) >= opt.truncation * largest) order[kept++] = order[k];
    keep = kept;
  }
  order.resize(keep);
  double posKept = 0.0, negKept = 0.0;
  for (std::int32_t k : order) (row.num[k] > 0.0 ? posKept : negKept) += row.num[k];
  const double posScale = keep < m && posKept != 0.0 ? posAll / posKept : 1.0;
  const double negScale = keep < m && negKept != 0.0 ? negAll / negKept : 1.0;
  std::sort(order.begin(), order.end(), [&row](std::int32_t p, std::int32_t q) { return row.cols[p] < row.cols[q]; });
  for (std::int32_t k : order) {
    const double w = row.num[k];
    if (w == 0.0) continue;
    cols.push_back(row.cols[k]);
    vals.push_back(w * (w > 0.0 ? posScale : negScale));
  }
}

// Position of column key in the ascending columns col[begin, end), or -1:
// a binary search without branches on the data (rows are short, and the
// branches of std::lower_bound mispredict half the time).
std::int64_t findColumn(const std::int32_t* col, std::int64_t begin, std::int64_t end, std::int32_t key) {
  std::int64_t length = end - begin;
  if (length <= 0) return -1;
  const std::int32_t* first = col + begin;
  while (length > 1) {
    const std::int64_t half = length / 2;
    first = first[half] < key ? first + half : first;
    length -= half;
  }
  first += *first < key;
  const std::int64_t at = first - col;
  return at < end && *first == key ? at : -1;
}

}  // namespace

SparseRows extendedInterpolation(const CsrMatrix& A, const std::vector<std::uint8_t>& strong,
                                 const std::vector<std::int8_t>& kind, const std::vector<std::int32_t>& coarseIndex,
                                 std::int32_t coarsePoints, const InterpolationOptions& opt) {
  // Row of a fine point i, with C the interpolatory set and abar_kl = a_kl
  // where its sign is opposite to a_kk's, else 0:
  // 1. C = strong coarse neighbours of i and strong coarse neighbours of
  //    its strong fine neighbours
  // 2. num_J = a_iJ for J in C; d = a_ii + the other entries of i except
  //    those to strong fine neighbours
  // 3. each strong fine neighbour k spreads a_ik over C and i in the
  //    proportions of abar_kl (into d for l = i); over i alone (d += a_ik)
  //    when those are all zero
  // 4. w_iJ = -num_J / d, truncated
  const std::vector<double> diag = diagonalOf(A);
  const std::int64_t* rp = A.rowPtr.data();
  const std::int32_t* ac = A.col.data();
  const double* av = A.val.data();
  const std::uint8_t* s = strong.data();
  std::vector<std::int32_t> coarseOf(kind.size());  // coarse index of a C point, -1 for an F point
  for (std::size_t i = 0; i < kind.size(); ++i) coarseOf[i] = kind[i] == kCoarsePoint ? coarseIndex[i] : -1;
  const std::int32_t* ci = coarseOf.data();
  auto inSet = [ci](const InterpolationRow& row, std::int32_t l) { return ci[l] >= 0 ? row.where[ci[l]] : -1; };

  // The coarse entries of every row, the rows of the strong fine
  // neighbours being read many times: the coarse index (its complement ~J
  // for a weak entry) and abar.
  SparseRows coarse;
  auto fillCoarse = [&](std::int32_t k, int&, std::vector<std::int32_t>& cols, std::vector<double>& vals) {
    const double akk = diag[k];
    for (std::int64_t l = rp[k], le = rp[k + 1]; l < le; ++l) {
      const std::int32_t J = ci[ac[l]];
      if (J < 0) continue;
      cols.push_back(s[l] ? J : ~J);
      vals.push_back(av[l] * akk < 0.0 ? av[l] : 0.0);
    }
  };
  buildRows(A.n, A.n > 0 ? A.nnz() / A.n / 2 + 1 : 0, 0, fillCoarse, coarse.rowPtr, coarse.col, coarse.val);
  const std::int64_t* cp = coarse.rowPtr.data();
  const std::int32_t* cc = coarse.col.data();
  const double* cv = coarse.val.data();

  auto fillRow = [&](std::int32_t i, InterpolationRow& row, std::vector<std::int32_t>& cols,
                     std::vector<double>& vals) {
    if (ci[i] >= 0) {
      cols.push_back(ci[i]);
      vals.push_back(1.0);
      return;
    }
    for (std::int64_t j = rp[i], e = rp[i + 1]; j < e; ++j) {  // 1.
      if (!s[j]) continue;
      const std::int32_t k = ac[j];
      if (ci[k] >= 0) {
        row.include(ci[k]);
        continue;
      }
      row.includeStrong(cc + cp[k], cp[k + 1] - cp[k]);
    }
    if (row.cols.empty()) return;

    double d = 0.0;
    for (std::int64_t j = rp[i], e = rp[i + 1]; j < e; ++j) {  // 2.
      const std::int32_t k = ac[j];
      const std::int32_t at = inSet(row, k);
      if (at >= 0)
        row.num[static_cast<std::size_t>(at)] += av[j];
      else if (k == i || !s[j] || ci[k] >= 0)
        d += av[j];
    }
    for (std::int64_t j = rp[i], e = rp[i + 1]; j < e; ++j) {  // 3.
      const std::int32_t k = ac[j];
      if (!s[j] || ci[k] >= 0) continue;
      // the nonzero abar_kl of the set, gathered without branches (adding
      // +0 for the others leaves the sum's bits as they are: it is never -0)
      double sum = 0.0;
      std::size_t found = 0;
      row.hits.resize(static_cast<std::size_t>(cp[k + 1] - cp[k]) + 1);
      for (std::int64_t l = cp[k], le = cp[k + 1]; l < le; ++l) {
        const double v = cv[l];
        const std::int32_t at = row.where[cc[l] >= 0 ? cc[l] : ~cc[l]];
        const bool hit = (v != 0.0) & (at >= 0);
        row.hits[found] = {at, v};
        found += hit;
        sum += hit ? v : 0.0;
      }
      row.hits.resize(found);
      const std::int64_t ki = findColumn(ac, rp[k], rp[k + 1], i);
      const double aki = ki >= 0 ? av[ki] : 0.0;
      const double toDiagonal = aki * diag[k] < 0.0 ? aki : 0.0;
      sum += toDiagonal;
      if (sum == 0.0) {
        d += av[j];
        continue;
      }
      const double share = av[j] / sum;
      d += share * toDiagonal;
      for (const auto& hit : row.hits) row.num[static_cast<std::size_t>(hit.first)] += share * hit.second;
    }
    if (d != 0.0 && std::isfinite(d)) {  // 4.
      for (double& w : row.num) w = -w / d;
      truncateAndAppend(row, opt, cols, vals);
    }
    row.clear();
  };
  SparseRows P;
  P.rows = A.n;
  P.cols = coarsePoints;
  buildRows(A.n, opt.maxElements > 0 ? opt.maxElements : 8, InterpolationRow(coarsePoints), fillRow, P.rowPtr, P.col,
            P.val);
  return P;
}

}  // namespace thermal
