/*
 * Estimates how much of the radiation leaving each cavity face lands on every other face, in 3-D
 * by shooting rays and in 2-D by crossed strings with visibility probes. computeViewFactors drives
 * it: a memory check, then one raw row per face, filled by parallel threads and, given a split,
 * shared between processes as bytes. The raw rows are compressed, averaged with their transpose
 * and finally scaled so that each row sums to its face's area. That order matters, since the
 * scaling needs a symmetric matrix with every diagonal entry stored. A raw row depends on the
 * geometry, the face number and the ray count, not on which thread or process computed it.
 */
#include "radiation/ViewFactors.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <utility>

#include "core/Error.h"
#include "core/PhaseClock.h"
#include "linalg/Krylov.h"
#include "linalg/ParallelBlocks.h"
#include "linalg/Preconditioner.h"
#include "radiation/FacetBvh.h"

namespace thermal {

namespace {

constexpr double kPi = 3.14159265358979323846;

// One raw row: (column, A_i F_ij) sorted by column, and the share of the
// face's radiation that reached no cavity face.
struct RawRow {
  std::vector<std::pair<std::int32_t, double>> entries;
  double lost = 0.0;
};

// Reads triples of key, number and unit until MemAvailable turns up; that figure is in kB and
// includes cache the kernel can reclaim. If the file can't be read or lacks the key, the count of
// free pages times the page size stands in, which is usually lower.
double availableBytes() {
  std::ifstream info("/proc/meminfo");
  std::string key, unit;
  double kb = 0.0;
  while (info >> key >> kb >> unit)
    if (key == "MemAvailable:") return kb * 1024.0;
  return static_cast<double>(sysconf(_SC_AVPHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

std::string gigabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g GB", bytes / 1e9);
  return text;
}

// ---- sampling -------------------------------------------------------------

double radicalInverse(std::uint32_t k, std::uint32_t base) {
  // Mirrors the digits of k in the given base about the radix point. For k = 6 in base 2, binary
  // 110, the loop adds 0, 0.25 and 0.125 and returns 0.375, binary 0.011. k = 0 skips the loop and
  // gives 0.
  double inv = 1.0 / base, f = inv, r = 0.0;
  for (; k > 0; k /= base, f *= inv) r += f * static_cast<double>(k % base);
  return r;
}

// A fixed pseudo-random number in [0, 1) of (face, dimension): the
// Cranley-Patterson shift that keeps neighbouring faces' samples apart.
double faceShift(std::int32_t face, int dimension) {
  // The shift by three bits leaves room for dimensions 0 to 7, so each pair of face and dimension
  // starts from a different number. The mixing steps below can each be inverted, so different
  // inputs stay different until the last line drops bits.
  std::uint64_t z = (static_cast<std::uint64_t>(face) << 3 | static_cast<std::uint64_t>(dimension)) +
                    0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  z ^= z >> 31;
  // The top 53 bits, as many as a double holds exactly, times 2^-53: the result is exact and stays
  // below 1.
  return static_cast<double>(z >> 11) * (1.0 / 9007199254740992.0);
}

// One subtraction is enough because both the sample and its shift lie below 1, so u < 2: 0.75 +
// 0.5 = 1.25 becomes 0.25.
double wrap(double u) { return u >= 1.0 ? u - 1.0 : u; }

// Shirley and Chiu's concentric map of the unit square onto the unit disc
// (it keeps the strata compact), lifted to the hemisphere: a direction
// with density cos(theta) / pi.
void cosineDirection(double u, double v, double local[3]) {
  const double a = 2.0 * u - 1.0, b = 2.0 * v - 1.0;
  double r = 0.0, phi = 0.0;
  // The centre is taken apart because the last branch would divide 0 by 0 there. Elsewhere the
  // divisor is the larger of the two in size, so the quotient stays within -1 and 1.
  if (a == 0.0 && b == 0.0) {
    r = 0.0;
  } else if (std::fabs(a) > std::fabs(b)) {
    // r may be negative, which puts the point on the opposite side of the disc, so two branches
    // cover all four quarters. For u = 0.75, v = 0.5: a = 0.5, b = 0, phi = 0, and the direction
    // is (0.5, 0, 0.866).
    r = a;
    phi = (kPi / 4.0) * (b / a);
  } else {
    r = b;
    phi = kPi / 2.0 - (kPi / 4.0) * (a / b);
  }
  local[0] = r * std::cos(phi);
  local[1] = r * std::sin(phi);
  // On the rim of the disc, rounding can push the sum of squares just above 1; the max keeps the
  // root from turning into NaN.
  local[2] = std::sqrt(std::max(0.0, 1.0 - local[0] * local[0] - local[1] * local[1]));
}

// Right-handed orthonormal axes of a triangle: t1 along its first edge, n its normal, t2 = n x t1.
struct Frame {
  double t1[3], t2[3], n[3];
};

// The order of the vertices decides which side is the front, since n points along (b - a) x (c -
// a). The triangle must have a nonzero area, because its normal is divided by its length.
Frame frameOf(const FlatFacets& f, std::size_t k) {
  const double* a = f.vertex(k, 0);
  const double* b = f.vertex(k, 1);
  const double* c = f.vertex(k, 2);
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  Frame fr{};
  double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  const double ln = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  for (int d = 0; d < 3; ++d) fr.n[d] = n[d] / ln, fr.t1[d] = u[d] / lu;
  fr.t2[0] = fr.n[1] * fr.t1[2] - fr.n[2] * fr.t1[1];
  fr.t2[1] = fr.n[2] * fr.t1[0] - fr.n[0] * fr.t1[2];
  fr.t2[2] = fr.n[0] * fr.t1[1] - fr.n[1] * fr.t1[0];
  return fr;
}

double triangleArea(const FlatFacets& f, std::size_t k) {
  const double* a = f.vertex(k, 0);
  const double* b = f.vertex(k, 1);
  const double* c = f.vertex(k, 2);
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  return 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

// Per-thread tally of the rays that land on each face.
struct Tally {
  // hits has a counter for every face, while touched lists only those above zero. shootRays clears
  // just the listed ones when it finishes, so the next face on this thread starts from zeros
  // without a sweep over the whole array.
  std::vector<std::int32_t> hits;
  std::vector<std::int32_t> touched;
  explicit Tally(std::int32_t faces) : hits(static_cast<std::size_t>(faces), 0) {}
};

// ---- 3-D: rays ------------------------------------------------------------

// Unit normals of the cavity's facets (3 per facet).
std::vector<double> facetNormals(const CavityGeometry& g) {
  // Facets past facetBegin.back() get no normal. shootRays therefore looks one up only after the
  // facet it hit has turned out to belong to a face.
  std::vector<double> n(static_cast<std::size_t>(3 * g.facetBegin.back()));
  for (std::int64_t k = 0; k < g.facetBegin.back(); ++k) {
    const Frame fr = frameOf(g.facets, static_cast<std::size_t>(k));
    std::copy(fr.n, fr.n + 3, n.begin() + 3 * k);
  }
  return n;
}

// The first `rays` points of the Halton set in bases 2, 3, 5 and 7, four
// numbers per point: the samples every face shifts by its own offset.
std::vector<double> haltonPoints(std::int32_t rays) {
  std::vector<double> u(static_cast<std::size_t>(4 * rays));
  for (std::int32_t r = 0; r < rays; ++r) {
    // Point 0 is zero in all four coordinates; the shift of each face moves it off that corner.
    const std::uint32_t k = static_cast<std::uint32_t>(r);
    u[static_cast<std::size_t>(4 * r + 0)] = radicalInverse(k, 2);
    u[static_cast<std::size_t>(4 * r + 1)] = radicalInverse(k, 3);
    u[static_cast<std::size_t>(4 * r + 2)] = radicalInverse(k, 5);
    u[static_cast<std::size_t>(4 * r + 3)] = radicalInverse(k, 7);
  }
  return u;
}

// A Monte Carlo estimate of one row: origins uniform over the face, directions weighted by the
// cosine, so the fraction of rays that land on face j estimates F_ij. The tally must arrive all
// zero and is left that way.
RawRow shootRays(const CavityGeometry& g, const FacetBvh& bvh, const std::vector<double>& normals,
                 const std::vector<double>& halton, std::int32_t face, std::int32_t rays, Tally& tally) {
  const FlatFacets& f = g.facets;
  const std::int64_t first = g.facetBegin[static_cast<std::size_t>(face)];
  const std::int64_t last = g.facetBegin[static_cast<std::size_t>(face) + 1];
  std::vector<double> cumulative;
  std::vector<Frame> frames;
  double total = 0.0;
  for (std::int64_t k = first; k < last; ++k) {
    total += triangleArea(f, static_cast<std::size_t>(k));
    cumulative.push_back(total);
    frames.push_back(frameOf(f, static_cast<std::size_t>(k)));
  }
  const double shift[4] = {faceShift(face, 0), faceShift(face, 1), faceShift(face, 2), faceShift(face, 3)};
  std::int32_t lost = 0;
  for (std::int32_t r = 0; r < rays; ++r) {
    const double* h = halton.data() + 4 * r;
    double u0 = wrap(h[0] + shift[0]);
    const double u1 = wrap(h[1] + shift[1]);
    const double u2 = wrap(h[2] + shift[2]);
    const double u3 = wrap(h[3] + shift[3]);
    // The facet by its share of the area, u0 rescaled within it.
    const double target = u0 * total;
    // Picks the facet whose stretch of the running area holds target; the bound on s lets the last
    // facet take a target rounded up to the total. With facets of area 1 and 3 and u0 = 0.4,
    // target = 1.6 selects the second, and u0 becomes (1.6 - 1) / 3 = 0.2, uniform again and ready
    // to place the point inside the facet.
    std::size_t s = 0;
    while (s + 1 < cumulative.size() && target >= cumulative[s]) ++s;
    const double below = s == 0 ? 0.0 : cumulative[s - 1];
    u0 = std::min(1.0, (target - below) / (cumulative[s] - below));
    const std::size_t facet = static_cast<std::size_t>(first) + s;
    // Hits closer than this are the rounding of the origin onto a
    // neighbouring facet of the same plane.
    const double tMin = 1e-9 * std::sqrt(cumulative[s] - below);
    // A point uniform over the triangle.
    const double root = std::sqrt(u0);
    const double* a = f.vertex(facet, 0);
    const double* b = f.vertex(facet, 1);
    const double* c = f.vertex(facet, 2);
    double o[3], d[3], local[3];
    // The three weights sum to 1. The square root makes up for the triangle widening away from a:
    // u0 = 0.25 gives root = 0.5, and the part of the triangle up to halfway from a holds just a
    // quarter of its area.
    for (int x = 0; x < 3; ++x) o[x] = (1.0 - root) * a[x] + root * (1.0 - u1) * b[x] + root * u1 * c[x];
    cosineDirection(u2, u3, local);
    const Frame& fr = frames[s];
    // local[2] is never negative, so no ray leaves through the back of the facet.
    for (int x = 0; x < 3; ++x) d[x] = local[0] * fr.t1[x] + local[1] * fr.t2[x] + local[2] * fr.n[x];
    double t = 0.0;
    // Only the facet of origin is skipped, not its whole face: a face made of several facets at an
    // angle can see itself, and such hits become its diagonal entry.
    const std::int64_t hit = bvh.nearest(o, d, tMin, std::numeric_limits<double>::infinity(),
                                         static_cast<std::int64_t>(facet), t);
    const std::int32_t to = hit < 0 ? -1 : f.face[static_cast<std::size_t>(hit)];
    // A hit counts only if the ray runs against the normal of the facet it meets, that is, reaches
    // its front.
    bool front = false;
    if (to >= 0) {
      const double* hn = normals.data() + 3 * hit;
      front = d[0] * hn[0] + d[1] * hn[1] + d[2] * hn[2] < 0.0;
    }
    if (!front) {
      ++lost;  // escaped, on a blocking facet, or on a face's back
      continue;
    }
    // The old count is tested, so a face enters touched once, at its first hit.
    if (tally.hits[static_cast<std::size_t>(to)]++ == 0) tally.touched.push_back(to);
  }
  RawRow row;
  // The merge in symmetricPart and the binary search in factor both rely on columns in ascending
  // order.
  std::sort(tally.touched.begin(), tally.touched.end());
  const double a = g.area[static_cast<std::size_t>(face)];
  for (std::int32_t j : tally.touched) {
    // With an area of 2, 64 hits out of 256 rays give 2 * 64 / 256 = 0.5. Every ray is either a
    // hit or lost, so the row sums to a (1 - lost).
    row.entries.emplace_back(j, a * tally.hits[static_cast<std::size_t>(j)] / rays);
    tally.hits[static_cast<std::size_t>(j)] = 0;
  }
  tally.touched.clear();
  row.lost = static_cast<double>(lost) / rays;
  return row;
}

// ---- 2-D: crossed strings -------------------------------------------------

struct Segment {
  double a[3], b[3];
};

// Distance in the xy plane; the third coordinate is ignored.
double dist(const double p[3], const double q[3]) { return std::hypot(q[0] - p[0], q[1] - p[1]); }

// Hottel's crossed strings: A_1 F_12 = (crossed - uncrossed) / 2 for two
// segments that see each other wholly.
double crossedStrings(const Segment& s, const Segment& t) {
  // Two facing unit segments a distance 1 apart give (2 * 1.414 - 2 * 1) / 2 = 0.414. Swapping the
  // ends of one segment only flips the sign, which fabs removes, so the direction of the segments
  // doesn't matter here.
  return 0.5 * std::fabs(dist(s.a, t.b) + dist(s.b, t.a) - dist(s.a, t.a) - dist(s.b, t.b));
}

// s clipped to the open half-plane in front of t (its normal: t turned
// clockwise); false when nothing of s is in front.
bool clipToFront(Segment& s, const Segment& t) {
  const double nx = t.b[1] - t.a[1], ny = -(t.b[0] - t.a[0]);
  // da and db below are distances from the line of t times the length of t, so a tolerance in
  // squared length amounts to 1e-12 of that length.
  const double tol = 1e-12 * (nx * nx + ny * ny);
  const double da = (s.a[0] - t.a[0]) * nx + (s.a[1] - t.a[1]) * ny;
  const double db = (s.b[0] - t.a[0]) * nx + (s.b[1] - t.a[1]) * ny;
  if (da <= tol && db <= tol) return false;
  // An end that lies on the line of t, as at a shared corner, counts as in front, and s stays
  // uncut.
  if (da >= -tol && db >= -tol) return true;
  // Here one end is clearly in front and the other clearly behind, so da - db can't vanish. With
  // da = 3 and db = -1, w = 0.75, and the end b moves back to three quarters of the way along s.
  const double w = da / (da - db);
  double cut[3];
  for (int x = 0; x < 3; ++x) cut[x] = s.a[x] + w * (s.b[x] - s.a[x]);
  std::copy(cut, cut + 3, da < 0.0 ? s.a : s.b);
  return true;
}

void along(const Segment& s, double w, double p[3]) {
  for (int x = 0; x < 3; ++x) p[x] = s.a[x] + w * (s.b[x] - s.a[x]);
}

// Piece k of m equal pieces, k from 0 to m - 1. The end of one piece and the start of the next
// come from the same fraction, so no gap opens between them.
Segment part(const Segment& s, int k, int m) {
  Segment p;
  along(s, static_cast<double>(k) / m, p.a);
  along(s, static_cast<double>(k + 1) / m, p.b);
  return p;
}

// The share of the n x n paths between points spread along s and t that
// nothing blocks.
double visibleShare(const FacetBvh& bvh, const Segment& s, const Segment& t, std::int32_t fs, std::int32_t ft, int n) {
  // The samples sit at the middles of n equal pieces, for n = 4 at 0.125, 0.375, 0.625 and 0.875,
  // and so keep away from the ends, where neighbouring facets meet.
  int open = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double p[3], q[3];
      along(s, (i + 0.5) / n, p);
      along(t, (j + 0.5) / n, q);
      if (!bvh.blocked(p, q, fs, ft)) ++open;
    }
  return static_cast<double>(open) / (n * n);
}

// A_s F_st of two facets of faces fs and ft.
double segmentExchange(const FacetBvh& bvh, Segment s, Segment t, std::int32_t fs, std::int32_t ft) {
  constexpr int kProbe = 4, kParts = 8, kPartProbe = 2;
  // Keeps s as it was before clipping, so that each segment is cut against the whole of the other
  // and swapping the two arguments cuts them in the same way.
  const Segment s0 = s;
  if (!clipToFront(s, t) || !clipToFront(t, s0)) return 0.0;
  // Sixteen probes sort the pair into open, blocked or partly blocked. The share is a count
  // divided by 16, so comparing it exactly with 1 and 0 is sound.
  const double share = visibleShare(bvh, s, t, fs, ft, kProbe);
  if (share == 1.0) return crossedStrings(s, t);
  if (share == 0.0) return 0.0;
  // A partly blocked pair is split into 8 x 8 pairs of pieces, each weighted by its own four
  // probes: with two of the four open, half of its crossed-strings value counts. Exchange areas
  // add up over pieces, so the split by itself doesn't change the total.
  double sum = 0.0;
  for (int i = 0; i < kParts; ++i)
    for (int j = 0; j < kParts; ++j) {
      const Segment si = part(s, i, kParts), tj = part(t, j, kParts);
      const double w = visibleShare(bvh, si, tj, fs, ft, kPartProbe);
      if (w > 0.0) sum += w * crossedStrings(si, tj);
    }
  return sum;
}

Segment segmentOf(const FlatFacets& f, std::int64_t k) {
  Segment s;
  std::copy(f.vertex(static_cast<std::size_t>(k), 0), f.vertex(static_cast<std::size_t>(k), 0) + 3, s.a);
  std::copy(f.vertex(static_cast<std::size_t>(k), 1), f.vertex(static_cast<std::size_t>(k), 1) + 3, s.b);
  return s;
}

// One row in 2-D, summed over the facets of the face. acc has a slot per face and must be all zero
// on entry; the slots used are cleared again on the way out.
RawRow crossRow(const CavityGeometry& g, const FacetBvh& bvh, std::int32_t face, std::vector<double>& acc,
                std::vector<std::int32_t>& touched) {
  const std::int64_t cavityFacets = g.facetBegin.back();
  for (std::int64_t a = g.facetBegin[static_cast<std::size_t>(face)]; a < g.facetBegin[static_cast<std::size_t>(face) + 1];
       ++a) {
    const Segment s = segmentOf(g.facets, a);
    // Only facets of cavity faces receive radiation here. Any facets beyond them take part solely
    // as obstacles, through the hierarchy.
    for (std::int64_t b = 0; b < cavityFacets; ++b) {
      if (b == a) continue;
      const std::int32_t to = g.facets.face[static_cast<std::size_t>(b)];
      const double e = segmentExchange(bvh, s, segmentOf(g.facets, b), face, to);
      if (e <= 0.0) continue;
      // A zero slot means the face hasn't been listed yet. That works because only values above
      // zero get this far.
      if (acc[static_cast<std::size_t>(to)] == 0.0) touched.push_back(to);
      acc[static_cast<std::size_t>(to)] += e;
    }
  }
  RawRow row;
  std::sort(touched.begin(), touched.end());
  double sum = 0.0;
  for (std::int32_t j : touched) {
    row.entries.emplace_back(j, acc[static_cast<std::size_t>(j)]);
    sum += acc[static_cast<std::size_t>(j)];
    acc[static_cast<std::size_t>(j)] = 0.0;
  }
  touched.clear();
  // What the row lacks to the full area counts as lost. It can come out slightly negative, so
  // computeViewFactors clamps it before using it as a view of the surroundings.
  row.lost = 1.0 - sum / g.area[static_cast<std::size_t>(face)];
  return row;
}

// ---- rows -----------------------------------------------------------------

// The raw rows of the faces `which` (every face when null), the others empty.
std::vector<RawRow> rawRows(const CavityGeometry& g, std::int32_t rays, const std::vector<std::int32_t>* which) {
  const FacetBvh bvh(g.facets);
  const std::vector<double> normals = g.dim == 3 ? facetNormals(g) : std::vector<double>();
  const std::vector<double> halton = g.dim == 3 ? haltonPoints(rays) : std::vector<double>();
  const std::int32_t n = g.faceCount();
  const std::int32_t count = which ? static_cast<std::int32_t>(which->size()) : n;
  // Sized for all faces and indexed by face number even when only some are computed, so that
  // readRows can fill in the others.
  std::vector<RawRow> rows(static_cast<std::size_t>(n));
#pragma omp parallel
  {
    // Scratch space belongs to one thread and is reused from face to face; the hierarchy, normals
    // and sample points are shared but only read. The dimension not in use gets empty arrays.
    Tally tally(g.dim == 3 ? n : 0);
    std::vector<double> acc(g.dim == 2 ? static_cast<std::size_t>(n) : 0, 0.0);
    std::vector<std::int32_t> touched;
#pragma omp for schedule(dynamic, 8)
    // Faces can differ widely in cost, hence the dynamic schedule. Each pass writes only the row
    // of its own face, so no lock is needed as long as which names no face twice.
    for (std::int32_t k = 0; k < count; ++k) {
      const std::int32_t i = which ? (*which)[static_cast<std::size_t>(k)] : k;
      rows[static_cast<std::size_t>(i)] =
          g.dim == 3 ? shootRays(g, bvh, normals, halton, i, rays, tally) : crossRow(g, bvh, i, acc, touched);
    }
  }
  return rows;
}

// The rows of split.mine as bytes, and every process's back into rows.
std::vector<char> rowBytes(const std::vector<RawRow>& rows, const std::vector<std::int32_t>& mine) {
  std::vector<char> out;
  const auto put = [&](const void* p, std::size_t n) {
    out.insert(out.end(), static_cast<const char*>(p), static_cast<const char*>(p) + n);
  };
  // Face numbers aren't sent: the reader takes them from the order of the rows, which must match
  // its own list. A row is its entry count, its lost share and then 12 bytes per entry, so three
  // entries take 8 + 8 + 36 = 52 bytes.
  for (const std::int32_t i : mine) {
    const RawRow& r = rows[static_cast<std::size_t>(i)];
    const std::uint64_t n = r.entries.size();
    put(&n, sizeof n);
    put(&r.lost, sizeof r.lost);
    // Column and value are written separately, which leaves out the padding a pair has in memory.
    for (const auto& [j, v] : r.entries) {
      put(&j, sizeof j);
      put(&v, sizeof v);
    }
  }
  return out;
}

void readRows(const std::vector<std::vector<char>>& parts, const std::vector<std::int32_t>& gathered,
              std::vector<RawRow>& rows) {
  // Runs on across all parts: the n-th row to arrive, counted over every process, belongs to the
  // face gathered[n].
  std::size_t next = 0;
  for (const std::vector<char>& part : parts) {
    const char* at = part.data();
    const char* end = at + part.size();
    const auto get = [&](void* p, std::size_t n) {
      if (static_cast<std::size_t>(end - at) < n) throw InputError("the view factors of a process arrived cut short");
      std::memcpy(p, at, n);
      at += n;
    };
    while (at < end) {
      if (next >= gathered.size()) throw InputError("the view factors of the processes arrived with rows to spare");
      RawRow& r = rows[static_cast<std::size_t>(gathered[next++])];
      std::uint64_t n = 0;
      get(&n, sizeof n);
      get(&r.lost, sizeof r.lost);
      // Checked before the resize, so a damaged count ends in an InputError and not in a huge
      // allocation. Dividing the bytes left also avoids the overflow that multiplying n could
      // cause.
      if (n > static_cast<std::uint64_t>(end - at) / (sizeof(std::int32_t) + sizeof(double)))
        throw InputError("the view factors of a process arrived cut short");
      r.entries.resize(static_cast<std::size_t>(n));
      for (auto& [j, v] : r.entries) {
        get(&j, sizeof j);
        get(&v, sizeof v);
      }
    }
  }
  if (next != gathered.size()) throw InputError("the view factors of the processes arrived short of rows");
}

// Compressed rows of the raw exchange areas.
CompressedRows compress(const std::vector<RawRow>& rows) {
  CompressedRows s;
  // Pass 1: count and prefix-sum.
  s.rowPtr.assign(rows.size() + 1, 0);
  // Rows of 2, 0 and 3 entries give the starts 0, 2, 2, 5; an empty row simply starts where it
  // ends.
  for (std::size_t i = 0; i < rows.size(); ++i)
    s.rowPtr[i + 1] = s.rowPtr[i] + static_cast<std::int64_t>(rows[i].entries.size());
  // Pass 2: fill.
  s.col.resize(static_cast<std::size_t>(s.rowPtr.back()));
  s.val.resize(static_cast<std::size_t>(s.rowPtr.back()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::int64_t k = s.rowPtr[i];
    for (const auto& e : rows[i].entries) {
      s.col[static_cast<std::size_t>(k)] = e.first;
      s.val[static_cast<std::size_t>(k)] = e.second;
      ++k;
    }
  }
  return s;
}

CompressedRows transpose(const CompressedRows& s, std::int32_t n) {
  CompressedRows t;
  // Pass 1: count per column, prefix-sum.
  t.rowPtr.assign(static_cast<std::size_t>(n) + 1, 0);
  // Counting one place further on lets the sum below turn the counts directly into row starts.
  for (std::int32_t c : s.col) ++t.rowPtr[static_cast<std::size_t>(c) + 1];
  for (std::int32_t i = 0; i < n; ++i) t.rowPtr[static_cast<std::size_t>(i) + 1] += t.rowPtr[static_cast<std::size_t>(i)];
  // Pass 2: fill in row order, so every transposed row is sorted.
  t.col.resize(s.col.size());
  t.val.resize(s.val.size());
  // The next free place in each transposed row. It is a copy because the row starts themselves
  // must survive the filling.
  std::vector<std::int64_t> next(t.rowPtr.begin(), t.rowPtr.end() - 1);
  for (std::int32_t i = 0; i < n; ++i)
    for (std::int64_t k = s.rowPtr[static_cast<std::size_t>(i)], e = s.rowPtr[static_cast<std::size_t>(i) + 1]; k < e;
         ++k) {
      const std::int64_t at = next[static_cast<std::size_t>(s.col[static_cast<std::size_t>(k)])]++;
      t.col[static_cast<std::size_t>(at)] = i;
      t.val[static_cast<std::size_t>(at)] = s.val[static_cast<std::size_t>(k)];
    }
  return t;
}

// (S + S^T) / 2 on the union of both patterns and the diagonal, and the
// largest reciprocity gap |S_ij - S_ji| / min(A_i, A_j) it closes.
CompressedRows symmetricPart(const CompressedRows& s, const std::vector<double>& area, double& gap) {
  const std::int32_t n = static_cast<std::int32_t>(area.size());
  const CompressedRows t = transpose(s, n);
  CompressedRows u;
  u.rowPtr.assign(static_cast<std::size_t>(n) + 1, 0);
  gap = 0.0;
  // One pass merging row i of S, row i of S^T and the diagonal.
  for (std::int32_t i = 0; i < n; ++i) {
    std::int64_t p = s.rowPtr[static_cast<std::size_t>(i)], pe = s.rowPtr[static_cast<std::size_t>(i) + 1];
    std::int64_t q = t.rowPtr[static_cast<std::size_t>(i)], qe = t.rowPtr[static_cast<std::size_t>(i) + 1];
    bool diagonal = false;
    // The loop goes on until both rows are used up and the diagonal is written, so even an empty
    // row ends up with one entry. buildSystem in RadiosityExchange and correct both count on
    // finding it.
    while (p < pe || q < qe || !diagonal) {
      // n is larger than any column and marks a row that has run out, so min picks the other one.
      const std::int32_t cp = p < pe ? s.col[static_cast<std::size_t>(p)] : n;
      const std::int32_t cq = q < qe ? t.col[static_cast<std::size_t>(q)] : n;
      std::int32_t c = std::min(cp, cq);
      // Puts the diagonal in its sorted place. In row 2 with columns 5 and 3 next, c = 3 becomes
      // 2; neither row matches, a zero is stored, and the following pass takes up column 3.
      if (!diagonal && i <= c) c = i;
      const double a = (cp == c) ? s.val[static_cast<std::size_t>(p++)] : 0.0;
      const double b = (cq == c) ? t.val[static_cast<std::size_t>(q++)] : 0.0;
      if (c == i) diagonal = true;
      gap = std::max(gap, std::fabs(a - b) / std::min(area[static_cast<std::size_t>(i)], area[static_cast<std::size_t>(c)]));
      u.col.push_back(c);
      // An entry found on one side only is halved. Row j forms the same sum from swapped terms, so
      // both halves of the matrix agree to the bit.
      u.val.push_back(0.5 * (a + b));
    }
    u.rowPtr[static_cast<std::size_t>(i) + 1] = static_cast<std::int64_t>(u.col.size());
  }
  return u;
}

double rowSum(const CompressedRows& s, std::int32_t i) {
  double sum = 0.0;
  for (std::int64_t k = s.rowPtr[static_cast<std::size_t>(i)], e = s.rowPtr[static_cast<std::size_t>(i) + 1]; k < e; ++k)
    sum += s.val[static_cast<std::size_t>(k)];
  return sum;
}

// Lawson's smoothing: S'_ij = S_ij (1 + l_i + l_j), a'_i = a_i (1 + l_i),
// with l from the closure of every row,
//   (diag(r + a) + S) l = A - r - a,   r_i = sum_j S_ij,
// symmetric positive semi-definite, solved by conjugate gradients. Then
// each row's last round-off goes to its diagonal (closed) or to its
// surroundings (open), so both laws hold to round-off.
void correct(CompressedRows& s, const std::vector<double>& area, std::vector<double>& ambient, bool open) {
  const std::int32_t n = static_cast<std::int32_t>(area.size());
  std::vector<double> b(static_cast<std::size_t>(n)), lambda(static_cast<std::size_t>(n), 0.0);
  CsrMatrix k;
  k.n = n;
  k.rowPtr = s.rowPtr;
  k.col = s.col;
  k.val = s.val;
  double bNorm = 0.0;
  // Two faces of area 1 that exchange only 0.9 show the effect: b = 0.1 each, every entry of the
  // system is 0.9, and l = 0.0556 each, so 0.9 * (1 + 0.1111) = 1 closes both rows.
  for (std::int32_t i = 0; i < n; ++i) {
    const double r = rowSum(s, i), a = ambient[static_cast<std::size_t>(i)];
    b[static_cast<std::size_t>(i)] = area[static_cast<std::size_t>(i)] - r - a;
    bNorm = std::max(bNorm, std::fabs(b[static_cast<std::size_t>(i)]) / area[static_cast<std::size_t>(i)]);
    for (std::int64_t q = k.rowPtr[static_cast<std::size_t>(i)]; q < k.rowPtr[static_cast<std::size_t>(i) + 1]; ++q)
      if (k.col[static_cast<std::size_t>(q)] == i) k.val[static_cast<std::size_t>(q)] += r + a;
  }
  // Rows that already close need no solve; lambda stays zero and the scaling below multiplies by
  // 1.
  if (bNorm > 1e-15) {
    const JacobiPreconditioner jacobi(k);
    SolveOptions opt;
    opt.rtol = 1e-13;
    opt.maxIter = 2000;
    solveCg(k, b.data(), lambda.data(), jacobi, opt);  // an inexact l only leaves more for the last step
  }
  for (std::int32_t i = 0; i < n; ++i) {
    const double li = lambda[static_cast<std::size_t>(i)];
    for (std::int64_t q = s.rowPtr[static_cast<std::size_t>(i)]; q < s.rowPtr[static_cast<std::size_t>(i) + 1]; ++q)
      // 1 + (l_i + l_j): the same bits for S_ij and S_ji.
      s.val[static_cast<std::size_t>(q)] *=
          std::max(0.0, 1.0 + (li + lambda[static_cast<std::size_t>(s.col[static_cast<std::size_t>(q)])]));
    // As with the entries above, the max keeps a strongly negative l from turning an exchange area
    // negative.
    ambient[static_cast<std::size_t>(i)] *= std::max(0.0, 1.0 + li);
  }
  for (std::int32_t i = 0; i < n; ++i) {
    // The diagonal and the surroundings are the two places that can absorb the remainder without
    // touching another row or the symmetry.
    const double rest = area[static_cast<std::size_t>(i)] - rowSum(s, i);
    if (open) {
      ambient[static_cast<std::size_t>(i)] = rest;
      continue;
    }
    for (std::int64_t q = s.rowPtr[static_cast<std::size_t>(i)]; q < s.rowPtr[static_cast<std::size_t>(i) + 1]; ++q)
      if (s.col[static_cast<std::size_t>(q)] == i) s.val[static_cast<std::size_t>(q)] += rest;
  }
}

}  // namespace

// Doubles from 256 until the cavity has 2^24 rays in all or a face has 16384. 1,000 faces get
// 16384 rays each, 10,000 get 2048, and 100,000 stay at 256.
std::int32_t defaultRaysPerFace(std::int64_t faces) {
  std::int64_t rays = 256;
  while (rays < 16384 && rays * std::max<std::int64_t>(faces, 1) < (std::int64_t{1} << 24)) rays *= 2;
  return static_cast<std::int32_t>(rays);
}

double viewFactorBytesBound(std::int64_t faces, int dim, std::int32_t raysPerFace) {
  // Entries per row: at most one per ray (3-D) or per face. Each entry is
  // held by the raw rows (16 bytes), their compressed and transposed
  // copies (12 + 12) and the symmetric union of twice as many (24).
  const double perRow = dim == 3 ? std::min<double>(static_cast<double>(faces), raysPerFace) : static_cast<double>(faces);
  // The 1 makes room for a diagonal entry, and 64 is the sum of the bytes listed above. 10,000
  // faces with 2048 rays come to 10,000 * 2049 * 64, about 1.31 GB. Working in double avoids
  // integer overflow for large cavities.
  return static_cast<double>(faces) * (perRow + 1.0) * 64.0;
}

// Zero or negative options mean the default ray count and the memory the machine reports as
// available. The bound is a worst case, so a cavity can be refused although its actual rows would
// have fitted.
void checkViewFactorMemory(std::int64_t faces, int dim, const ViewFactorOptions& options) {
  const std::int32_t rays = options.raysPerFace > 0 ? options.raysPerFace : defaultRaysPerFace(faces);
  const double need = viewFactorBytesBound(faces, dim, rays);
  const double limit = options.memoryLimit > 0.0 ? options.memoryLimit : availableBytes();
  if (need > limit)
    throw InputError("a radiation cavity of " + std::to_string(faces) + " faces needs up to " + gigabytes(need) +
                     " for its view factors, more than the " + gigabytes(limit) +
                     " available; mesh its surfaces coarser or split it into enclosures (cavityIds)");
}

ViewFactors computeViewFactors(const CavityGeometry& cavity, const ViewFactorOptions& options,
                               const RowSplit* split) {
  const std::int32_t n = cavity.faceCount();
  checkViewFactorMemory(n, cavity.dim, options);
  const double start = secondsNow();
  ViewFactors vf;
  vf.faces = n;
  vf.area = cavity.area;
  vf.raysPerFace = cavity.dim == 3 ? (options.raysPerFace > 0 ? options.raysPerFace : defaultRaysPerFace(n)) : 0;
  std::vector<RawRow> rows = rawRows(cavity, vf.raysPerFace, split ? &split->mine : nullptr);
  // From here on the rows of all faces are present, whoever computed them, and the remaining steps
  // run on the full matrix.
  if (split) readRows(split->gather(rowBytes(rows, split->mine)), split->gathered, rows);
  vf.ambient.assign(static_cast<std::size_t>(n), 0.0);
  for (std::int32_t i = 0; i < n; ++i) {
    const double lost = rows[static_cast<std::size_t>(i)].lost;
    vf.rawMaxDeficit = std::max(vf.rawMaxDeficit, lost);
    // Only an open cavity credits lost radiation to the surroundings. In a closed one ambient
    // stays zero, and correct spreads the shortfall over the row's exchange areas.
    if (options.open) vf.ambient[static_cast<std::size_t>(i)] = std::max(0.0, lost) * cavity.area[static_cast<std::size_t>(i)];
  }
  const CompressedRows raw = compress(rows);
  vf.exchange = symmetricPart(raw, vf.area, vf.rawMaxReciprocity);
  correct(vf.exchange, vf.area, vf.ambient, options.open);
  vf.seconds = secondsNow() - start;
  return vf;
}

// Binary search in row i, which works because symmetricPart stores columns in ascending order. A
// pair without an entry yields 0; otherwise the exchange area is divided by the area of face i, so
// factor(i, j) and factor(j, i) differ when the areas do.
double ViewFactors::factor(std::int32_t i, std::int32_t j) const {
  const auto begin = exchange.col.begin() + exchange.rowPtr[static_cast<std::size_t>(i)];
  const auto end = exchange.col.begin() + exchange.rowPtr[static_cast<std::size_t>(i) + 1];
  const auto at = std::lower_bound(begin, end, j);
  if (at == end || *at != j) return 0.0;
  return exchange.val[static_cast<std::size_t>(at - exchange.col.begin())] / area[static_cast<std::size_t>(i)];
}

}  // namespace thermal
