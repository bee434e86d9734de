#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "Locality.h"

using namespace linalg;

namespace {

struct Pattern {
  std::vector<int> r{0};
  std::vector<int> c;
  void row(std::vector<int> cols) {
    c.insert(c.end(), cols.begin(), cols.end());
    r.push_back(static_cast<int>(c.size()));
  }
  int n() const { return static_cast<int>(r.size()) - 1; }
};

struct Order {
  std::vector<int> old, pos;
};

Order rcm(const Pattern& a) {
  Order o{std::vector<int>(a.n(), -7), std::vector<int>(a.n(), -7)};
  reverseCuthillMcKee(a.r.data(), a.c.data(), a.n(), o.old.data(), o.pos.data());
  return o;
}

void expectPermutation(const Order& o) {
  const int n = static_cast<int>(o.old.size());
  std::vector<int> seen(n, 0);
  for (int k = 0; k < n; ++k) {
    ASSERT_GE(o.old[k], 0);
    ASSERT_LT(o.old[k], n);
    ++seen[o.old[k]];
    EXPECT_EQ(k, o.pos[o.old[k]]) << "position " << k;
  }
  EXPECT_EQ(std::vector<int>(n, 1), seen);
}

int bandwidth(const Pattern& a, const std::vector<int>& pos) {
  int w = 0;
  for (int i = 0; i < a.n(); ++i)
    for (int j = a.r[i]; j < a.r[i + 1]; ++j) w = std::max(w, std::abs(pos[i] - pos[a.c[j]]));
  return w;
}

}  // namespace

// A path numbered out of sequence comes out as a path again: bandwidth 1.
TEST(Locality, RcmOfAScatteredPathIsBanded) {
  const int seq[] = {3, 7, 0, 5, 9, 1, 8, 2, 6, 4};  // path order of the nodes
  std::vector<std::vector<int>> rows(10);
  for (int k = 0; k < 10; ++k) {
    if (k > 0) rows[seq[k]].push_back(seq[k - 1]);
    rows[seq[k]].push_back(seq[k]);
    if (k < 9) rows[seq[k]].push_back(seq[k + 1]);
  }
  Pattern a;
  for (auto& r : rows) a.row(r);
  const Order o = rcm(a);
  expectPermutation(o);
  std::vector<int> identity(10);
  for (int i = 0; i < 10; ++i) identity[i] = i;
  EXPECT_GT(bandwidth(a, identity), 1);
  EXPECT_EQ(1, bandwidth(a, o.pos));
}

// Every row is placed once: separate parts, empty rows, a pattern that is
// not symmetric (row 0 reaches 1, nothing reaches 0 back), and order 0.
TEST(Locality, RcmPlacesEveryRowOnce) {
  Pattern parts;
  parts.row({0, 1});
  parts.row({1});
  parts.row({});
  parts.row({3, 4});
  parts.row({3, 4});
  parts.row({});
  expectPermutation(rcm(parts));
  const Order none = rcm(Pattern());
  EXPECT_TRUE(none.old.empty());
}

// Stored row k is row old[k] entry for entry, its columns renamed.
TEST(Locality, PermutedCopyKeepsEachRowsEntries) {
  Pattern a;
  a.row({2, 0});
  a.row({});
  a.row({0, 2, 1, 2});
  const std::vector<double> v = {1.5, -2.0, 3.0, 4.0, 5.0, 6.0};
  const std::vector<int> old = {2, 0, 1}, pos = {1, 2, 0};
  std::vector<int> pr(4), pc(6);
  std::vector<double> pv(6);
  permuteCsr(a.r.data(), a.c.data(), v.data(), 3, old.data(), pos.data(), pr.data(),
             pc.data(), pv.data());
  EXPECT_EQ((std::vector<int>{0, 4, 6, 6}), pr);
  EXPECT_EQ((std::vector<int>{1, 0, 2, 0, 0, 1}), pc);
  EXPECT_EQ((std::vector<double>{3.0, 4.0, 5.0, 6.0, 1.5, -2.0}), pv);
}
