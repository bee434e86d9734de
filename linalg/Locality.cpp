#include "Locality.h"

#include <algorithm>
#include <vector>

namespace linalg {

namespace {

// pos[i] states during the order's construction.
const int FREE = -1;     // not reached by any sweep of its part yet
const int REACHED = -2;  // reached by the sweep under way

// Breadth-first sweep from start over the FREE rows, appending them to
// queue (which must have room for the part) and marking them REACHED.
// Neighbours of a row join in column order, or by ascending row length
// (ties by number) when byLength is set. Returns the number of rows
// reached; depth gets the number of levels after the first.
int sweep(const int* r, const int* c, const int start, int* queue, int* pos,
          const bool byLength, std::vector<int>& nb, int& depth) {
  int tail = 0;
  queue[tail++] = start;
  pos[start] = REACHED;
  depth = 0;
  int levelEnd = 1;
  for (int head = 0; head < tail;) {
    const int i = queue[head++];
    nb.clear();
    for (int j = r[i], e = r[i + 1]; j < e; ++j)
      if (pos[c[j]] == FREE) {
        pos[c[j]] = REACHED;
        nb.push_back(c[j]);
      }
    if (byLength)
      std::sort(nb.begin(), nb.end(), [r](const int a, const int b) {
        const int la = r[a + 1] - r[a], lb = r[b + 1] - r[b];
        return la != lb ? la < lb : a < b;
      });
    for (const int k : nb) queue[tail++] = k;
    if (head == levelEnd && head < tail) {
      ++depth;
      levelEnd = tail;
    }
  }
  return tail;
}

void release(const int* rows, const int count, int* pos) {
  for (int k = 0; k < count; ++k) pos[rows[k]] = FREE;
}

}  // namespace

void reverseCuthillMcKee(const int* r, const int* c, const int n, int* old,
                         int* pos) {
  std::fill(pos, pos + (n > 0 ? n : 0), FREE);
  std::vector<int> nb;
  int placed = 0;
  // A part is one sweep from its start; in a pattern that is not symmetric
  // that sweep may miss row s itself, which then starts another.
  for (int s = 0; s < n; ++s) {
    while (pos[s] == FREE) {
      // Pseudo-peripheral start: sweep again from the last row reached
      // while the depth grows, four sweeps at most. Trial sweeps use the
      // unplaced tail of old as their queue and free their rows again.
      int start = s, depth = -1;
      for (int trial = 0; trial < 4; ++trial) {
        int d = 0;
        const int count = sweep(r, c, start, old + placed, pos, false, nb, d);
        release(old + placed, count, pos);
        if (d <= depth) break;
        depth = d;
        start = old[placed + count - 1];
      }
      placed += sweep(r, c, start, old + placed, pos, true, nb, depth);
    }
  }
  std::reverse(old, old + placed);
  for (int k = 0; k < placed; ++k) pos[old[k]] = k;
}

void permuteCsr(const int* r, const int* c, const double* v, const int n,
                const int* old, const int* pos, int* pr, int* pc, double* pv) {
  int out = 0;
  pr[0] = 0;
  for (int k = 0; k < n; ++k) {
    const int i = old[k];
    for (int j = r[i], e = r[i + 1]; j < e; ++j, ++out) {
      pc[out] = pos[c[j]];
      pv[out] = v[j];
    }
    pr[k + 1] = out;
  }
}

}  // namespace linalg
