// PROTOTYPES: see locality_pcg.h. The step comments name the step of pcg
// that each line reproduces.
#include "locality_pcg.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

double meanIndexDistance(const int* r, const int* c, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = r[i], e = r[i + 1]; j < e; ++j) sum += std::abs(i - c[j]);
  // With no stored entries the mean is given as 0 rather than 0 / 0.
  return r[n] > 0 ? sum / double(r[n]) : 0.0;
}

namespace {
// Breadth-first levels from start over unvisited rows; returns the rows in
// visiting order (neighbours by ascending degree) and the last level's size.
std::vector<int> bfs(const int* r, const int* c, int start, std::vector<int>& mark,
                     int stamp, int& depth, bool sortByDegree) {
  // The result list is also the queue: head walks through it while newly found rows are appended
  // behind.
  std::vector<int> out{start};
  mark[start] = stamp;
  depth = 0;
  size_t head = 0, levelEnd = 1;
  std::vector<int> nb;
  while (head < out.size()) {
    const int i = out[head++];
    nb.clear();
    for (int j = r[i], e = r[i + 1]; j < e; ++j)
      if (mark[c[j]] != stamp) {
        // Marking on discovery, not on visit, keeps a row that neighbours several visited rows
        // from being queued twice.
        mark[c[j]] = stamp;
        nb.push_back(c[j]);
      }
    if (sortByDegree)
      std::sort(nb.begin(), nb.end(), [&](int a, int b) {
        // Equal degrees fall back to the row number, which makes the order reproducible.
        const int da = r[a + 1] - r[a], db = r[b + 1] - r[b];
        return da != db ? da < db : a < b;
      });
    out.insert(out.end(), nb.begin(), nb.end());
    // levelEnd is where the current level stops in out. Reaching it with rows still queued means
    // another level exists; a lone row therefore has depth 0.
    if (head == levelEnd && head < out.size()) {
      ++depth;
      levelEnd = out.size();
    }
  }
  return out;
}
}  // namespace

std::vector<int> reverseCuthillMcKee(const int* r, const int* c, int n) {
  std::vector<int> order;
  order.reserve(n);
  // Each sweep gets its own stamp, so mark needs no clearing between sweeps. done records the rows
  // that already belong to a finished part.
  std::vector<int> done(n, 0), mark(n, -1);
  int stamp = 0;
  for (int s = 0; s < n; ++s) {
    if (done[s]) continue;
    // Pseudo-peripheral start: repeat sweeps from the last row reached
    // while the depth grows (a few sweeps at most).
    int start = s, depth = -1;
    for (int sweep = 0; sweep < 4; ++sweep) {
      int d = 0;
      const std::vector<int> part = bfs(r, c, start, mark, stamp++, d, false);
      // The first sweep always passes, as depth starts at -1. On this exit start stays at the row
      // whose sweep brought no greater depth.
      if (d <= depth) break;
      depth = d;
      start = part.back();
    }
    // The pattern is symmetric, so this sweep reaches the same rows as the trial sweeps whatever
    // row it starts from. Only this one sorts by degree and enters the order.
    const std::vector<int> part = bfs(r, c, start, mark, stamp++, depth, true);
    for (int i : part) done[i] = 1;
    order.insert(order.end(), part.begin(), part.end());
  }
  std::reverse(order.begin(), order.end());
  return order;
}

LocalityCsr makeLocalityCsr(const int* r, const int* c, const double* v, int n,
                            const std::vector<int>& order, bool renumberColumns) {
  LocalityCsr A;
  A.n = n;
  A.renumbered = renumberColumns;
  A.old = order;
  A.pos.assign(n, 0);
  // Inverts the order, which must be a permutation: order {2, 0, 1} gives pos {1, 2, 0}. All of
  // pos has to be known before the copy below translates columns.
  for (int k = 0; k < n; ++k) A.pos[order[k]] = k;
  A.r.assign(n + 1, 0);
  A.c.resize(r[n]);
  A.v.resize(r[n]);
  int out = 0;
  for (int k = 0; k < n; ++k) {
    const int i = order[k];
    for (int j = r[i], e = r[i + 1]; j < e; ++j, ++out) {
      A.c[out] = renumberColumns ? A.pos[c[j]] : c[j];
      A.v[out] = v[j];
    }
    A.r[k + 1] = out;
  }
  return A;
}

namespace {
void printError(double err) { std::cout << "error: " << err << std::endl; }

double rowProduct(const int* r, const int* c, const double* v, const double* x, int i) {
  double s = 0.0;
  for (int j = r[i], e = r[i + 1]; j < e; ++j) s += v[j] * x[c[j]];
  return s;
}


// Sum of t stored by position, taken in ascending equation order.
double sumInEquationOrder(const double* t, const int* pos, int n) {
  // Floating-point sums depend on their order. Going through pos adds the terms as an
  // equation-ordered loop would, although t is stored by position.
  double d = 0.0;
  for (int i = 0; i < n; ++i) d += t[pos[i]];
  return d;
}
}  // namespace

namespace {
// |b - A x| with the squares summed in equation order.
double localityError(const LocalityCsr& A, const double* x, const double* b,
                     double* scratch) {
  const int n = A.n;
  for (int k = 0; k < n; ++k) {
    const double s = rowProduct(A.r.data(), A.c.data(), A.v.data(), x, k);
    // When only rows are reordered, b is still indexed by equation, so the stored row number has
    // to be translated; x needs no translation in either layout because the columns match it.
    const double t = (A.renumbered ? b[k] : b[A.old[k]]) - s;
    scratch[k] = t * t;
  }
  return std::sqrt(sumInEquationOrder(scratch, A.pos.data(), n));
}

// Full locality layout: vectors stored by position.
int pcgRenumbered(const LocalityCsr& A, double* xo, const double* bo,
                  const double tol, const int max_iter) {
  const int n = A.n;
  const int* r = A.r.data();
  const int* c = A.c.data();
  const double* v = A.v.data();
  const int* old = A.old.data();
  const int* pos = A.pos.data();
  std::vector<double> xs(n), bs(n), res(n), z(n), p(n), t(n);
  for (int k = 0; k < n; ++k) {
    xs[k] = xo[old[k]];
    bs[k] = bo[old[k]];
  }
  double* x = xs.data();
  const double* b = bs.data();
  for (int k = 0; k < n; ++k) res[k] = b[k] - rowProduct(r, c, v, x, k);
  double err = localityError(A, x, b, t.data());
  int iter = 0;
  // A start that already meets the tolerance counts as one iteration and leaves x unchanged.
  if (tol > err) {
    iter = 1;
  } else {
    for (int k = 0; k < n; ++k) {
      z[k] = res[k];
      p[k] = z[k];
      t[k] = z[k] * res[k];
    }
    double zr = sumInEquationOrder(t.data(), pos, n);
    int inner_iter = 0;
    // err is renewed only at the periodic check below, so a solve can run on past the point where
    // the tolerance is first met.
    while (iter < max_iter && err > tol) {
      const double alpha1 = zr;
      if (alpha1 == 0.0) break;  // residual exactly zero, as pcg stops
      for (int k = 0; k < n; ++k) {            // z = A p; products of z.p
        const double s = rowProduct(r, c, v, p.data(), k);
        z[k] = s;
        t[k] = z[k] * p[k];
      }
      const double alpha2 = sumInEquationOrder(t.data(), pos, n);
      const double alpha = alpha1 / alpha2;
      for (int k = 0; k < n; ++k) {            // update, z = res, products of z.res
        x[k] = x[k] + alpha * p[k];
        res[k] = res[k] - alpha * z[k];
        z[k] = res[k];
        t[k] = z[k] * res[k];
      }
      const double zr2 = sumInEquationOrder(t.data(), pos, n);
      // beta carries a minus sign and is subtracted below, which amounts to p = z + (zr2 / alpha1)
      // * p.
      const double beta = -zr2 / alpha1;
      for (int k = 0; k < n; ++k) p[k] = z[k] - beta * p[k];
      zr = zr2;
      // The counter restarts at 1, not 0: the true residual is computed in passes 101, 201, 301
      // and so on. Changing the restart value would change the iteration count.
      if (inner_iter == 100) {
        // t can serve as scratch here because its products were already summed into zr2.
        err = localityError(A, x, b, t.data());
        printError(err);
        inner_iter = 1;
      } else {
        ++inner_iter;
      }
      ++iter;
    }
  }
  // Runs on each way out of the solve, so the caller gets x in equation order even when no pass
  // was made.
  for (int k = 0; k < n; ++k) xo[old[k]] = x[k];
  return iter;
}

// Row-reordered layout: vectors in equation order, A p by stored rows.
int pcgRowOrder(const LocalityCsr& A, double* x, const double* b,
                const double tol, const int max_iter) {
  const int n = A.n;
  const int* r = A.r.data();
  const int* c = A.c.data();
  const double* v = A.v.data();
  const int* old = A.old.data();
  std::vector<double> res(n), z(n), p(n), t(n);
  // Row k of the stored matrix belongs to equation old[k], so its product is written there; the
  // columns already index x directly.
  for (int k = 0; k < n; ++k) res[old[k]] = b[old[k]] - rowProduct(r, c, v, x, k);
  double err = localityError(A, x, b, t.data());
  if (tol > err) return 1;
  double zr = 0.0;
  for (int i = 0; i < n; ++i) {
    z[i] = res[i];
    p[i] = z[i];
    zr += z[i] * res[i];
  }
  int iter = 0, inner_iter = 0;
  while (iter < max_iter && err > tol) {
    const double alpha1 = zr;
    if (alpha1 == 0.0) break;  // residual exactly zero, as pcg stops
    // This is the one scattered write per pass. The dot product waits for a loop of its own, since
    // summing here would add the terms in stored order and round differently.
    for (int k = 0; k < n; ++k) z[old[k]] = rowProduct(r, c, v, p.data(), k);
    double alpha2 = 0.0;
    for (int i = 0; i < n; ++i) alpha2 += z[i] * p[i];
    const double alpha = alpha1 / alpha2;
    double zr2 = 0.0;
    for (int i = 0; i < n; ++i) {
      x[i] = x[i] + alpha * p[i];
      res[i] = res[i] - alpha * z[i];
      z[i] = res[i];
      zr2 += z[i] * res[i];
    }
    const double beta = -zr2 / alpha1;
    for (int i = 0; i < n; ++i) p[i] = z[i] - beta * p[i];
    zr = zr2;
    // Same check schedule as in pcgRenumbered; the two must stay alike for both layouts to return
    // the same iteration count.
    if (inner_iter == 100) {
      err = localityError(A, x, b, t.data());
      printError(err);
      inner_iter = 1;
    } else {
      ++inner_iter;
    }
    ++iter;
  }
  return iter;
}
}  // namespace

int pcgLocality(const LocalityCsr& A, double* x, const double* b,
                const double tol, const int max_iter) {
  return A.renumbered ? pcgRenumbered(A, x, b, tol, max_iter)
                      : pcgRowOrder(A, x, b, tol, max_iter);
}
