// BoomerAMG-preconditioned CG through hypre on the steady heat system of a
// Gmsh mesh: the reference for the solve phase in bench/thermal_run.sh.
//
// The system: k = 1, T = 0 on group 1, T = 1 on group 2 (rows replaced by
// identity rows, columns eliminated into the right-hand side, so it stays
// symmetric), an entering flux q = 1 on group 3. P1 on 3-node triangles and
// 4-node tetrahedra, P2 on 10-node tetrahedra (straight edges).
//
//   mpirun -n N hypre_pcg MESH.msh [--rcm] [--rtol 1e-10] [--theta 0.25]
//                         [--probe X,Y,Z]... [--mm A.mtx b.mtx] [--dump-mm PREFIX]
//
// --rcm      number the nodes in reverse Cuthill-McKee order before assembly
// --mm       solve the Matrix Market system A.mtx, b.mtx (mesh numbering,
//            identity rows for the fixed nodes) in place of assembling one;
//            the mesh still gives the probes
// --dump-mm  write the assembled system as PREFIX_A.mtx, PREFIX_b.mtx (1 rank)
// Each rank owns a contiguous block of rows. BoomerAMG keeps hypre's defaults
// (HMIS coarsening, extended+i interpolation, hybrid Gauss-Seidel) apart from
// the strength threshold; CG stops at ||b - A x|| <= rtol ||b||.
// Prints "phase NAME SECONDS" (slowest rank), "probe X Y Z T", "iterations N",
// "relres R", "rows N", "nnz N" and "rss_sum_mb M" (peak RSS of all ranks).

#include <HYPRE.h>
#include <HYPRE_parcsr_ls.h>
#include <fcntl.h>
#include <mpi.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kLeft = 1, kRight = 2, kBottom = 3;  // physical groups

// An empty mmMatrix means the system is assembled from the mesh, and an empty dumpPrefix means
// nothing is written.
struct Options {
  std::string mesh;
  bool rcm = false;
  double rtol = 1e-10;
  double theta = 0.25;
  std::vector<std::array<double, 3>> probes;
  std::string mmMatrix, mmRhs, dumpPrefix;
};

// Each rank holds the complete mesh; only the matrix rows are divided. cells and fluxFacets are
// flat arrays read in strides of npe and facetNpe, and their entries index xyz and fixedTo from 0.
struct Mesh {
  int dim = 0;                        // 2 or 3
  int npe = 0;                        // nodes per domain cell: 3, 4 or 10
  std::vector<double> xyz;            // 3 per node
  std::vector<int> cells;             // npe per cell, node indices
  int facetNpe = 0;                   // nodes per flux facet: 2, 3 or 6
  std::vector<int> fluxFacets;        // facetNpe per facet of group kBottom
  std::vector<signed char> fixedTo;   // per node: -1 free, else the group
  std::size_t nodes() const { return xyz.size() / 3; }
};

// Rows [lo, hi) of a CSR system, columns global.
struct LocalSystem {
  // rowPtr and rhs are indexed from 0 for global row lo, so global row i sits at i - lo.
  int lo = 0, hi = 0;
  std::vector<int> rowPtr;
  std::vector<int> cols;
  std::vector<double> vals;
  std::vector<double> rhs;
};

struct Triplet {
  int row, col;
  double val;
};

// Errors travel as exceptions up to main, which prints the text and stops all ranks.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// ---------------------------------------------------------------- input ---

// A read-only mapping of a whole file; the ranks share its pages.
class MappedFile {
 public:
  explicit MappedFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) fail(path + ": cannot open");
    struct stat st {};
    ::fstat(fd, &st);
    size_ = static_cast<std::size_t>(st.st_size);
    // mmap refuses a length of zero, so an empty file gets null pointers instead; begin() equals
    // end() and a Scanner over it finds nothing.
    data_ = size_ ? static_cast<const char*>(::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0))
                  : nullptr;
    ::close(fd);
    if (data_ == MAP_FAILED) fail(path + ": cannot map");
  }
  ~MappedFile() {
    if (data_) ::munmap(const_cast<char*>(data_), size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  const char* begin() const { return data_; }
  const char* end() const { return data_ + size_; }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

// Numbers from a text buffer, one token at a time.
class Scanner {
 public:
  // Keeps bare pointers into the text, so the MappedFile behind them must outlive the Scanner.
  Scanner(const char* p, const char* e, std::string path) : p_(p), e_(e), path_(std::move(path)) {}
  void skipSpace() {
    while (p_ < e_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  template <class T>
  T number() {
    skipSpace();
    T v{};
    // from_chars ignores the locale and does not skip blanks, hence the skipSpace before it. A
    // value too large for T is an error as well, so an int field cannot wrap silently.
    const auto r = std::from_chars(p_, e_, v);
    if (r.ec != std::errc()) fail(path_ + ": expected a number near byte " + std::to_string(offset()));
    p_ = r.ptr;
    return v;
  }
  std::string word() {
    skipSpace();
    const char* s = p_;
    while (p_ < e_ && !std::isspace(static_cast<unsigned char>(*p_))) ++p_;
    return std::string(s, p_);
  }
  void skipLine() {
    while (p_ < e_ && *p_ != '\n') ++p_;
    if (p_ < e_) ++p_;
  }
  // Moves past the next line that starts with section; false at the end.
  bool seek(const char* section) {
    const std::size_t n = std::strlen(section);
    // The search runs forward only, from the current position. Sections must therefore be asked
    // for in the order they have in the file.
    while (p_ < e_) {
      if (static_cast<std::size_t>(e_ - p_) >= n && std::memcmp(p_, section, n) == 0) {
        skipLine();
        return true;
      }
      skipLine();
    }
    return false;
  }
  // Counts the bytes still unread, so the end pointer minus this value is the current position,
  // which is how readMatrixMarket looks at the next character.
  long offset() const { return static_cast<long>(e_ - p_); }

 private:
  const char* p_;
  const char* e_;
  std::string path_;
};

int elementDim(int type) {
  switch (type) {
    case 1: case 8: return 1;             // 2- and 3-node lines
    case 2: case 9: return 2;             // 3- and 6-node triangles
    case 4: case 11: return 3;            // 4- and 10-node tetrahedra
    case 15: return 0;                    // point
    default: return -1;
  }
}

int elementNodes(int type) {
  switch (type) {
    case 1: return 2; case 8: return 3;
    case 2: return 3; case 9: return 6;
    case 4: return 4; case 11: return 10;
    case 15: return 1;
    default: return 0;
  }
}

// Gmsh MSH 2.2 ASCII: nodes, then cells of the highest dimension, flux
// facets of group kBottom and the fixed nodes of groups kLeft and kRight.
Mesh readMsh22(const std::string& path) {
  // Works in two passes, because the dimension that separates cells from facets is known only
  // after all elements have been read. Node tags are replaced by positions 0 .. count - 1 along
  // the way.
  const MappedFile file(path);
  Scanner in(file.begin(), file.end(), path);
  if (!in.seek("$MeshFormat")) fail(path + ": no $MeshFormat");
  if (in.word().rfind("2.", 0) != 0) fail(path + ": not MSH 2.2");
  if (in.number<int>() != 0) fail(path + ": binary MSH is not read here");
  if (!in.seek("$Nodes")) fail(path + ": no $Nodes");
  const long count = in.number<long>();
  // Node indices are stored as int, so the count may not exceed 2147483647.
  if (count <= 0 || count > (1L << 31) - 1) fail(path + ": bad node count");
  std::vector<std::array<double, 3>> raw(count);
  std::vector<long> ids(count);
  long maxId = 0;
  for (long i = 0; i < count; ++i) {
    ids[i] = in.number<long>();
    for (double& c : raw[i]) c = in.number<double>();
    maxId = std::max(maxId, ids[i]);
  }
  // index is a direct table over the tags, so its size follows the largest tag and not the count.
  // With 1000 nodes, tags up to 16000 are accepted.
  if (maxId > 16 * count) fail(path + ": node tags too sparse for this reader");
  // -1 marks tags that no node uses, which lets the element loop reject references to them.
  std::vector<int> index(maxId + 1, -1);
  Mesh mesh;
  mesh.xyz.resize(3 * count);
  for (long i = 0; i < count; ++i) {
    index[ids[i]] = static_cast<int>(i);
    std::copy(raw[i].begin(), raw[i].end(), mesh.xyz.begin() + 3 * i);
  }
  raw = {};

  if (!in.seek("$Elements")) fail(path + ": no $Elements");
  const long elements = in.number<long>();
  struct Element { int type, group; std::array<int, 10> nodes; };
  std::vector<Element> all;
  all.reserve(elements);
  for (long e = 0; e < elements; ++e) {
    in.number<long>();
    Element el{in.number<int>(), 0, {}};
    const int ntags = in.number<int>();
    for (int t = 0; t < ntags; ++t) {
      const int tag = in.number<int>();
      // The first tag is the physical group; the others are read only to move past them. An
      // element without tags stays in group 0.
      if (t == 0) el.group = tag;
    }
    const int npe = elementNodes(el.type);
    // An unknown type has to stop the reading, since its node count is needed to find where the
    // next element begins.
    if (npe == 0) fail(path + ": element type " + std::to_string(el.type) + " not handled");
    for (int k = 0; k < npe; ++k) {
      const long id = in.number<long>();
      if (id < 0 || id > maxId || index[id] < 0) fail(path + ": unknown node " + std::to_string(id));
      el.nodes[k] = index[id];
    }
    mesh.dim = std::max(mesh.dim, elementDim(el.type));
    all.push_back(el);
  }
  if (mesh.dim < 2) fail(path + ": no triangles or tetrahedra");

  mesh.fixedTo.assign(count, -1);
  for (const Element& el : all) {
    // Elements two or more dimensions below the cells, such as points in a plane mesh or lines in
    // a solid one, match neither branch and are dropped.
    const int d = elementDim(el.type);
    const int npe = elementNodes(el.type);
    if (d == mesh.dim) {
      // The first cell sets the number of nodes, and all later cells must agree because cells is
      // read with one fixed stride.
      if (mesh.npe == 0) mesh.npe = npe;
      if (npe != mesh.npe) fail(path + ": mixed cell kinds");
      if (!(npe == 3 || npe == 4 || npe == 10)) fail(path + ": cells must be tri3, tet4 or tet10");
      mesh.cells.insert(mesh.cells.end(), el.nodes.begin(), el.nodes.begin() + npe);
    } else if (d == mesh.dim - 1) {
      if (el.group == kBottom) {
        mesh.facetNpe = npe;
        mesh.fluxFacets.insert(mesh.fluxFacets.end(), el.nodes.begin(), el.nodes.begin() + npe);
      } else if (el.group == kLeft || el.group == kRight) {
        // A node shared by both groups takes the value of whichever element comes later in the
        // file.
        for (int k = 0; k < npe; ++k) mesh.fixedTo[el.nodes[k]] = static_cast<signed char>(el.group);
      }
    }
  }
  if (mesh.facetNpe != 0 && !(mesh.facetNpe == 2 || mesh.facetNpe == 3 || mesh.facetNpe == 6))
    fail(path + ": flux facets must be line2, tri3 or tri6");
  return mesh;
}

double fixedValue(int group) { return group == kRight ? 1.0 : 0.0; }

// ----------------------------------------------------------- numbering ---

// Node adjacency of the cells as CSR (no self loops).
void nodeGraph(const Mesh& mesh, std::vector<int>& ptr, std::vector<int>& adj) {
  // Lists each ordered pair of nodes sharing a cell, groups the pairs by first node with a
  // counting sort, then sorts each group and removes repeats. Repeats are normal: two nodes of a
  // common edge meet in each cell around it.
  const int n = static_cast<int>(mesh.nodes());
  const int npe = mesh.npe;
  std::vector<Triplet> pairs;
  // cells.size() already counts npe entries per cell, so a 4-node cell accounts for 4 * 3 = 12
  // pairs.
  pairs.reserve(mesh.cells.size() * (npe - 1));
  for (std::size_t c = 0; c < mesh.cells.size(); c += npe)
    for (int a = 0; a < npe; ++a)
      for (int b = 0; b < npe; ++b)
        if (a != b) pairs.push_back({mesh.cells[c + a], mesh.cells[c + b], 0.0});
  std::vector<int> count(n + 1, 0);
  for (const Triplet& t : pairs) ++count[t.row + 1];
  for (int i = 0; i < n; ++i) count[i + 1] += count[i];
  // A second copy of the row starts, advanced as entries are placed; count itself is still needed
  // below to find each group.
  std::vector<int> fill(count.begin(), count.end() - 1);
  std::vector<int> raw(pairs.size());
  for (const Triplet& t : pairs) raw[fill[t.row]++] = t.col;
  pairs = {};
  ptr.assign(n + 1, 0);
  adj.clear();
  for (int i = 0; i < n; ++i) {
    auto b = raw.begin() + count[i], e = raw.begin() + count[i + 1];
    std::sort(b, e);
    adj.insert(adj.end(), b, std::unique(b, e));
    ptr[i + 1] = static_cast<int>(adj.size());
  }
}

// Breadth-first levels from start; returns the last node reached and fills
// the visiting order.
int breadthFirst(const std::vector<int>& ptr, const std::vector<int>& adj, int start,
                 std::vector<int>& order, std::vector<char>& seen, bool byDegree) {
  // order is both queue and result. Starting at its current end lets one vector collect several
  // pieces in turn without walking the earlier ones again.
  std::size_t head = order.size();
  order.push_back(start);
  seen[start] = 1;
  std::vector<int> next;
  while (head < order.size()) {
    const int v = order[head++];
    next.clear();
    for (int j = ptr[v], e = ptr[v + 1]; j < e; ++j)
      if (!seen[adj[j]]) {
        seen[adj[j]] = 1;
        next.push_back(adj[j]);
      }
    if (byDegree)
      std::sort(next.begin(), next.end(), [&](int a, int b) {
        const int da = ptr[a + 1] - ptr[a], db = ptr[b + 1] - ptr[b];
        return da != db ? da < db : a < b;
      });
    order.insert(order.end(), next.begin(), next.end());
  }
  return order.back();
}

// newIndex[node]: reverse Cuthill-McKee from a pseudo-peripheral node of
// each connected piece.
std::vector<int> rcmNumbering(const Mesh& mesh) {
  std::vector<int> ptr, adj;
  nodeGraph(mesh, ptr, adj);
  const int n = static_cast<int>(mesh.nodes());
  std::vector<char> seen(n, 0);
  std::vector<int> order;
  order.reserve(n);
  for (int s = 0; s < n; ++s) {
    if (seen[s]) continue;
    std::vector<int> probe;
    // The trial sweep marks a copy. Marking seen itself would leave the real sweep below with no
    // unvisited neighbours to follow.
    std::vector<char> mark(seen);
    // The last node reached lies in the farthest level from s, which makes it a good end to start
    // from. One trial sweep is made per piece.
    const int far = breadthFirst(ptr, adj, s, probe, mark, false);
    breadthFirst(ptr, adj, far, order, seen, true);
  }
  std::vector<int> newIndex(n);
  // Reverses and inverts in one step: order {1, 0, 2} gives newIndex {1, 2, 0}, so the last node
  // visited becomes number 0.
  for (int k = 0; k < n; ++k) newIndex[order[n - 1 - k]] = k;
  return newIndex;
}

void renumber(Mesh& mesh, const std::vector<int>& newIndex) {
  const std::size_t n = mesh.nodes();
  // The values move to fresh arrays because writing in place would overwrite nodes not yet moved.
  // newIndex must be a permutation, or some entries would stay zero.
  std::vector<double> xyz(3 * n);
  std::vector<signed char> fixedTo(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::copy_n(&mesh.xyz[3 * i], 3, &xyz[3 * newIndex[i]]);
    fixedTo[newIndex[i]] = mesh.fixedTo[i];
  }
  mesh.xyz.swap(xyz);
  mesh.fixedTo.swap(fixedTo);
  for (int& v : mesh.cells) v = newIndex[v];
  for (int& v : mesh.fluxFacets) v = newIndex[v];
}

// ------------------------------------------------------------ assembly ---

// Gradients of the barycentric coordinates of a simplex (dim + 1 vertices)
// and its measure.
double barycentricGradients(const Mesh& mesh, const int* v, int dim, double grad[4][3]) {
  double J[3][3] = {{0}};
  const double* x0 = &mesh.xyz[3 * v[0]];
  // Column c of J is the edge from vertex 0 to vertex c + 1, so the inverse of J maps a position
  // relative to vertex 0 to the barycentric coordinates 1 .. dim.
  for (int c = 0; c < dim; ++c)
    for (int r = 0; r < dim; ++r) J[r][c] = mesh.xyz[3 * v[c + 1] + r] - x0[r];
  double inv[3][3] = {{0}};
  double det;
  if (dim == 2) {
    det = J[0][0] * J[1][1] - J[0][1] * J[1][0];
    inv[0][0] = J[1][1] / det;  inv[0][1] = -J[0][1] / det;
    inv[1][0] = -J[1][0] / det; inv[1][1] = J[0][0] / det;
  } else {
    det = J[0][0] * (J[1][1] * J[2][2] - J[1][2] * J[2][1]) -
          J[0][1] * (J[1][0] * J[2][2] - J[1][2] * J[2][0]) +
          J[0][2] * (J[1][0] * J[2][1] - J[1][1] * J[2][0]);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        // Taking the indices cyclically builds the alternating cofactor signs into the products,
        // so no separate sign is needed. The swapped roles of r and c give the transpose that the
        // inverse requires.
        const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
        inv[r][c] = (J[r1][c1] * J[r2][c2] - J[r1][c2] * J[r2][c1]) / det;
      }
  }
  // row i of inv is the gradient of lambda_{i+1}
  for (int d = 0; d < 3; ++d) grad[0][d] = 0.0;
  for (int i = 0; i < dim; ++i)
    for (int d = 0; d < 3; ++d) {
      grad[i + 1][d] = d < dim ? inv[i][d] : 0.0;
      // The barycentric coordinates add up to 1, so their gradients add up to zero and the first
      // is minus the sum of the others.
      grad[0][d] -= grad[i + 1][d];
    }
  // The sign of det depends only on the vertex order, so the measure drops it, while the inverse
  // above keeps it. The right triangle with unit legs has det 1 and area 0.5.
  return std::abs(det) / (dim == 2 ? 2.0 : 6.0);
}

// The 10-node tetrahedron's edges in Gmsh's node order (nodes 4 to 9).
constexpr int kTetEdges[6][2] = {{0, 1}, {1, 2}, {0, 2}, {0, 3}, {2, 3}, {1, 3}};

// Element stiffness K (npe x npe, row-major) of k = 1.
void cellStiffness(const Mesh& mesh, const int* v, double* K) {
  const int npe = mesh.npe;
  double g[4][3];
  const double vol = barycentricGradients(mesh, v, mesh.dim, g);
  // Linear shape functions have constant gradients, so one product is exact. For the right
  // triangle with unit legs, the corner at the right angle has gradient (-1, -1): its diagonal
  // entry is 0.5 * 2 = 1 and its coupling to either neighbour is -0.5.
  if (npe != 10) {
    for (int i = 0; i < npe; ++i)
      for (int j = 0; j < npe; ++j)
        K[i * npe + j] = vol * (g[i][0] * g[j][0] + g[i][1] * g[j][1] + g[i][2] * g[j][2]);
    return;
  }
  // P2: four-point rule, exact for the quadratic integrand on a straight tetrahedron
  const double a = 0.5854101966249685, b = 0.1381966011250105;
  // The points below add into K, and the caller reuses the same buffer for each cell, so old
  // values must go first.
  std::fill(K, K + 100, 0.0);
  for (int q = 0; q < 4; ++q) {
    double lam[4] = {b, b, b, b};
    lam[q] = a;
    double dphi[10][3];
    // Gradient of the corner function lam * (2 lam - 1).
    for (int i = 0; i < 4; ++i)
      for (int d = 0; d < 3; ++d) dphi[i][d] = (4.0 * lam[i] - 1.0) * g[i][d];
    for (int e = 0; e < 6; ++e) {
      const int p = kTetEdges[e][0], r = kTetEdges[e][1];
      // Gradient of the mid-edge function 4 * lam[p] * lam[r] by the product rule. Row 4 + e
      // relies on kTetEdges listing the edges in the mesh's node order.
      for (int d = 0; d < 3; ++d) dphi[4 + e][d] = 4.0 * (lam[p] * g[r][d] + lam[r] * g[p][d]);
    }
    // The four points weigh the same, a quarter of the volume each.
    for (int i = 0; i < 10; ++i)
      for (int j = 0; j < 10; ++j)
        K[i * 10 + j] += 0.25 * vol *
                         (dphi[i][0] * dphi[j][0] + dphi[i][1] * dphi[j][1] + dphi[i][2] * dphi[j][2]);
  }
}

// Load of q = 1 on one facet, per facet node.
void facetLoad(const Mesh& mesh, const int* v, double* f) {
  const double* p0 = &mesh.xyz[3 * v[0]];
  const double* p1 = &mesh.xyz[3 * v[1]];
  if (mesh.facetNpe == 2) {
    const double len = std::hypot(p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]);
    // A linear function integrates to half the length at each end: a facet of length 0.2 loads
    // both nodes with 0.1.
    f[0] = f[1] = len / 2.0;
    return;
  }
  const double* p2 = &mesh.xyz[3 * v[2]];
  const double u[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
  const double w[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
  // Half the length of the cross product of two edges, which holds for a triangle in any position
  // in space.
  const double area = 0.5 * std::hypot(u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                                       u[0] * w[1] - u[1] * w[0]);
  for (int k = 0; k < mesh.facetNpe; ++k)  // P2: zero at the corners, a third at the mid-edges
    f[k] = mesh.facetNpe == 3 ? area / 3.0 : (k < 3 ? 0.0 : area / 3.0);
}

// Sorts triplets into the CSR rows [lo, hi), adding duplicates.
void compress(std::vector<Triplet>& trip, LocalSystem& sys) {
  // Rows are separated by a counting sort, and only the short runs within a row are sorted by
  // column. Each triplet's row must lie in [lo, hi), as it indexes start directly.
  const int rows = sys.hi - sys.lo;
  std::vector<int> start(rows + 1, 0);
  for (const Triplet& t : trip) ++start[t.row - sys.lo + 1];
  for (int i = 0; i < rows; ++i) start[i + 1] += start[i];
  std::vector<int> fill(start.begin(), start.end() - 1);
  std::vector<std::pair<int, double>> bucket(trip.size());
  for (const Triplet& t : trip) bucket[fill[t.row - sys.lo]++] = {t.col, t.val};
  trip = {};
  sys.rowPtr.assign(rows + 1, 0);
  sys.cols.clear();
  sys.vals.clear();
  for (int i = 0; i < rows; ++i) {
    auto b = bucket.begin() + start[i], e = bucket.begin() + start[i + 1];
    std::sort(b, e, [](const auto& x, const auto& y) { return x.first < y.first; });
    for (auto it = b; it != e; ++it) {
      // The size test makes sure the current row already has an entry. Without it, a row beginning
      // with column 5 would be merged into a previous row that ended with column 5.
      if (!sys.cols.empty() && static_cast<int>(sys.cols.size()) > sys.rowPtr[i] &&
          sys.cols.back() == it->first)
        sys.vals.back() += it->second;
      else {
        sys.cols.push_back(it->first);
        sys.vals.push_back(it->second);
      }
    }
    sys.rowPtr[i + 1] = static_cast<int>(sys.cols.size());
  }
}

// Rows [lo, hi) of the stiffness system with the fixed nodes eliminated.
LocalSystem assembleRows(const Mesh& mesh, int lo, int hi) {
  // Each rank computes the cells that touch its rows, so cells along a block border are computed
  // by more than one rank. In return, no contributions have to be exchanged.
  LocalSystem sys;
  sys.lo = lo;
  sys.hi = hi;
  sys.rhs.assign(hi - lo, 0.0);
  const int npe = mesh.npe;
  auto owned = [&](int v) { return v >= lo && v < hi; };
  auto isFixed = [&](int v) { return mesh.fixedTo[v] >= 0; };
  std::vector<Triplet> trip;
  std::vector<double> K(npe * npe);
  for (std::size_t c = 0; c < mesh.cells.size(); c += npe) {
    const int* v = &mesh.cells[c];
    if (std::none_of(v, v + npe, owned)) continue;
    cellStiffness(mesh, v, K.data());
    for (int i = 0; i < npe; ++i) {
      // Rows of fixed nodes receive nothing from cells; they are completed as identity rows at the
      // end.
      if (!owned(v[i]) || isFixed(v[i])) continue;
      for (int j = 0; j < npe; ++j) {
        // A fixed neighbour's column moves to the right-hand side. With kij = -0.5 and a node of
        // group 2, whose value is 1, the right-hand side grows by 0.5; for group 1 the term is
        // zero.
        const double kij = K[i * npe + j];
        if (isFixed(v[j]))
          sys.rhs[v[i] - lo] -= kij * fixedValue(mesh.fixedTo[v[j]]);  // b -= A_ij g_j
        else
          trip.push_back({v[i], v[j], kij});
      }
    }
  }
  double f[6];
  // Without flux facets the stride facetNpe is 0, but the array is then empty and the loop does
  // not start.
  for (std::size_t c = 0; c < mesh.fluxFacets.size(); c += mesh.facetNpe) {
    const int* v = &mesh.fluxFacets[c];
    facetLoad(mesh, v, f);
    for (int k = 0; k < mesh.facetNpe; ++k)
      if (owned(v[k]) && !isFixed(v[k])) sys.rhs[v[k] - lo] += f[k];
  }
  // Runs over the rows of this rank only, so each fixed node gets its single diagonal entry
  // exactly once over all ranks.
  for (int i = lo; i < hi; ++i)
    if (isFixed(i)) {
      trip.push_back({i, i, 1.0});
      sys.rhs[i - lo] = fixedValue(mesh.fixedTo[i]);
    }
  compress(trip, sys);
  return sys;
}

// ------------------------------------------------------- Matrix Market ---

// Rows [lo, hi) of a coordinate Matrix Market matrix (general or symmetric).
LocalSystem readMatrixMarket(const std::string& matrix, const std::string& rhs, int lo, int hi) {
  LocalSystem sys;
  sys.lo = lo;
  sys.hi = hi;
  std::vector<Triplet> trip;
  {
    const MappedFile file(matrix);
    Scanner in(file.begin(), file.end(), matrix);
    const std::string banner = std::string(file.begin(), std::find(file.begin(), file.end(), '\n'));
    if (banner.rfind("%%MatrixMarket matrix coordinate real", 0) != 0)
      fail(matrix + ": not a real coordinate Matrix Market file");
    const bool symmetric = banner.find("symmetric") != std::string::npos;
    in.skipLine();
    in.skipSpace();
    while (in.offset() > 0 && *(file.end() - in.offset()) == '%') in.skipLine();
    in.number<long>();
    in.number<long>();
    const long entries = in.number<long>();
    for (long k = 0; k < entries; ++k) {
      // Matrix Market counts rows and columns from 1.
      const int i = in.number<int>() - 1, j = in.number<int>() - 1;
      const double v = in.number<double>();
      if (i >= lo && i < hi) trip.push_back({i, j, v});
      // A symmetric file stores one triangle, so each off-diagonal entry is mirrored. The two
      // halves are tested separately since they may belong to different ranks: with rows [0, 2),
      // the entry at row 3, column 1 yields only the mirrored one, (0, 2) counted from 0.
      if (symmetric && i != j && j >= lo && j < hi) trip.push_back({j, i, v});
    }
  }
  compress(trip, sys);
  const MappedFile file(rhs);
  Scanner in(file.begin(), file.end(), rhs);
  in.skipLine();
  in.skipSpace();
  while (in.offset() > 0 && *(file.end() - in.offset()) == '%') in.skipLine();
  const long n = in.number<long>();
  in.number<long>();
  sys.rhs.resize(hi - lo);
  // The array format has no row numbers; the place in the list is the row. Each rank reads all
  // values and keeps its own.
  for (long k = 0; k < n; ++k) {
    const double v = in.number<double>();
    if (k >= lo && k < hi) sys.rhs[k - lo] = v;
  }
  return sys;
}

// Writes columns as global and rows as local numbers, which agree only when the system starts at
// row 0. run therefore allows this on a single rank only.
void writeMatrixMarket(const LocalSystem& sys, const std::string& prefix) {
  FILE* a = std::fopen((prefix + "_A.mtx").c_str(), "w");
  FILE* b = std::fopen((prefix + "_b.mtx").c_str(), "w");
  if (!a || !b) fail(prefix + ": cannot write the Matrix Market files");
  const int n = sys.hi - sys.lo;
  std::fprintf(a, "%%%%MatrixMarket matrix coordinate real general\n%d %d %zu\n", n, n, sys.vals.size());
  // With 17 significant digits a double survives the trip through text unchanged, so a system read
  // back through --mm has the same values.
  for (int i = 0; i < n; ++i)
    for (int j = sys.rowPtr[i]; j < sys.rowPtr[i + 1]; ++j)
      std::fprintf(a, "%d %d %.17g\n", i + 1, sys.cols[j] + 1, sys.vals[j]);
  std::fprintf(b, "%%%%MatrixMarket matrix array real general\n%d 1\n", n);
  for (double v : sys.rhs) std::fprintf(b, "%.17g\n", v);
  std::fclose(a);
  std::fclose(b);
}

// --------------------------------------------------------------- probes ---

// T at p from the cell that holds it (nan when none does).
double probeValue(const Mesh& mesh, const std::vector<double>& T, const std::array<double, 3>& p) {
  // Tries the cells one after the other and stops at the first that holds the point. On a shared
  // face the choice does not matter beyond rounding, because T is continuous there. In a plane
  // mesh the z of the point is ignored.
  const int npe = mesh.npe, dim = mesh.dim;
  for (std::size_t c = 0; c < mesh.cells.size(); c += npe) {
    const int* v = &mesh.cells[c];
    double g[4][3];
    barycentricGradients(mesh, v, dim, g);
    const double* x0 = &mesh.xyz[3 * v[0]];
    double lam[4] = {1.0, 0.0, 0.0, 0.0};
    bool inside = true;
    for (int i = 1; i <= dim && inside; ++i) {
      for (int d = 0; d < dim; ++d) lam[i] += g[i][d] * (p[d] - x0[d]);
      lam[0] -= lam[i];
      // The small negative margin keeps points on a face from being lost to rounding in both
      // neighbouring cells.
      inside = lam[i] >= -1e-12;
    }
    // lam[0] is complete only if the loop ran to its end, so inside is tested first.
    if (!inside || lam[0] < -1e-12) continue;
    double t = 0.0;
    if (npe != 10) {
      for (int i = 0; i < npe; ++i) t += lam[i] * T[v[i]];
    } else {
      // The quadratic shape functions: a corner function is 1 at its own corner, and a mid-edge
      // function is 4 * 0.5 * 0.5 = 1 at its own midpoint.
      for (int i = 0; i < 4; ++i) t += lam[i] * (2.0 * lam[i] - 1.0) * T[v[i]];
      for (int e = 0; e < 6; ++e) t += 4.0 * lam[kTetEdges[e][0]] * lam[kTetEdges[e][1]] * T[v[4 + e]];
    }
    return t;
  }
  return std::nan("");
}

// ---------------------------------------------------------------- hypre ---

struct HypreSystem {
  // Owns the three handles and skips those never created, so an exception halfway through loading
  // is cleaned up too. It has to be destroyed before HYPRE_Finalize, which holds because it is
  // local to run.
  HYPRE_IJMatrix A = nullptr;
  HYPRE_IJVector b = nullptr, x = nullptr;
  ~HypreSystem() {
    if (A) HYPRE_IJMatrixDestroy(A);
    if (b) HYPRE_IJVectorDestroy(b);
    if (x) HYPRE_IJVectorDestroy(x);
  }
};

void loadIntoHypre(const LocalSystem& sys, HypreSystem& h) {
  // hypre takes an inclusive upper row, hence hi - 1.
  const int lo = sys.lo, up = sys.hi - 1, rows = sys.hi - sys.lo;
  HYPRE_IJMatrixCreate(MPI_COMM_WORLD, lo, up, lo, up, &h.A);
  HYPRE_IJMatrixSetObjectType(h.A, HYPRE_PARCSR);
  // hypre stores the columns a rank owns apart from the rest, and these counts size the two parts
  // in advance. For rows 10 .. 19, column 12 counts in diag and column 25 in offd.
  std::vector<HYPRE_Int> diag(rows, 0), offd(rows, 0), ncols(rows);
  // The columns are copied because HYPRE_BigInt can be wider than int, depending on how hypre was
  // built.
  std::vector<HYPRE_BigInt> rowIds(rows), cols(sys.cols.begin(), sys.cols.end());
  for (int i = 0; i < rows; ++i) {
    rowIds[i] = lo + i;
    ncols[i] = sys.rowPtr[i + 1] - sys.rowPtr[i];
    for (int j = sys.rowPtr[i]; j < sys.rowPtr[i + 1]; ++j)
      ++(sys.cols[j] >= lo && sys.cols[j] <= up ? diag[i] : offd[i]);
  }
  HYPRE_IJMatrixSetDiagOffdSizes(h.A, diag.data(), offd.data());
  HYPRE_IJMatrixInitialize(h.A);
  HYPRE_IJMatrixSetValues(h.A, rows, ncols.data(), rowIds.data(), cols.data(), sys.vals.data());
  HYPRE_IJMatrixAssemble(h.A);

  // The solve starts from x = 0, so the initial residual is b.
  const std::vector<double> zero(rows, 0.0);
  for (HYPRE_IJVector* v : {&h.b, &h.x}) {
    HYPRE_IJVectorCreate(MPI_COMM_WORLD, lo, up, v);
    HYPRE_IJVectorSetObjectType(*v, HYPRE_PARCSR);
    HYPRE_IJVectorInitialize(*v);
    HYPRE_IJVectorSetValues(*v, rows, rowIds.data(), v == &h.b ? sys.rhs.data() : zero.data());
    HYPRE_IJVectorAssemble(*v);
  }
}

// --------------------------------------------------------------- driver ---

class PhaseClock {
 public:
  // Barriers on both sides of a phase make its time that of the slowest rank. They also mean that
  // all ranks must call lap equally often, or the program hangs.
  PhaseClock() { MPI_Barrier(MPI_COMM_WORLD); last_ = MPI_Wtime(); }
  void lap(const char* name) {
    MPI_Barrier(MPI_COMM_WORLD);
    const double now = MPI_Wtime();
    phases_.push_back({name, now - last_});
    last_ = now;
  }
  void print() const {
    for (const auto& [name, s] : phases_) std::printf("phase %s %.4f\n", name.c_str(), s);
  }

 private:
  double last_;
  std::vector<std::pair<std::string, double>> phases_;
};

Options parseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      // Moves i on as it reads, so the value is not taken for an option in the next round; --mm
      // calls it twice to take two.
      if (i + 1 >= argc) fail(a + " needs a value");
      return argv[++i];
    };
    if (a == "--rcm") o.rcm = true;
    else if (a == "--rtol") o.rtol = std::stod(value());
    else if (a == "--theta") o.theta = std::stod(value());
    else if (a == "--dump-mm") o.dumpPrefix = value();
    else if (a == "--mm") { o.mmMatrix = value(); o.mmRhs = value(); }
    else if (a == "--probe") {
      std::array<double, 3> p{0, 0, 0};
      // Two coordinates are enough for a plane mesh, z then staying 0.
      if (std::sscanf(value().c_str(), "%lf,%lf,%lf", &p[0], &p[1], &p[2]) < 2) fail("--probe X,Y,Z");
      o.probes.push_back(p);
    } else if (!a.empty() && a[0] == '-') fail("unknown option " + a);
    else o.mesh = a;
  }
  if (o.mesh.empty()) fail("usage: hypre_pcg MESH.msh [--rcm] [--rtol R] [--theta T] [--probe X,Y,Z]... "
                           "[--mm A.mtx b.mtx] [--dump-mm PREFIX]");
  return o;
}

int run(int argc, char** argv) {
  int rank = 0, size = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  const Options opt = parseOptions(argc, argv);
  PhaseClock clock;

  Mesh mesh = readMsh22(opt.mesh);
  clock.lap("mesh");
  const int n = static_cast<int>(mesh.nodes());
  std::vector<int> newIndex(n);
  // Without --rcm nodes keep the order of the file.
  for (int i = 0; i < n; ++i) newIndex[i] = i;
  if (opt.rcm) {
    // Only rank 0 does this work; the broadcast gives all ranks the same numbering, which they
    // need for their row blocks to fit together.
    if (rank == 0) newIndex = rcmNumbering(mesh);
    MPI_Bcast(newIndex.data(), n, MPI_INT, 0, MPI_COMM_WORLD);
    renumber(mesh, newIndex);
  }
  // Taken with or without --rcm, so the printed list of phases stays the same.
  clock.lap("order");

  // The product is formed as long because n * rank can exceed an int. Ten rows on three ranks
  // split at 0, 3, 6 and 10, and each hi equals the next rank's lo, so no row is lost or shared.
  const int lo = static_cast<int>(static_cast<long>(n) * rank / size);
  const int hi = static_cast<int>(static_cast<long>(n) * (rank + 1) / size);
  // The probes look up the solution by mesh node, so the numbering of the mesh must remain that of
  // the given matrix.
  if (!opt.mmMatrix.empty() && opt.rcm) fail("--mm takes the system as it is: no --rcm");
  LocalSystem sys = opt.mmMatrix.empty() ? assembleRows(mesh, lo, hi)
                                         : readMatrixMarket(opt.mmMatrix, opt.mmRhs, lo, hi);
  if (!opt.dumpPrefix.empty()) {
    if (size != 1) fail("--dump-mm runs on one rank");
    writeMatrixMarket(sys, opt.dumpPrefix);
  }
  HypreSystem h;
  loadIntoHypre(sys, h);
  long nnz = static_cast<long>(sys.vals.size()), nnzSum = 0;
  MPI_Reduce(&nnz, &nnzSum, 1, MPI_LONG, MPI_SUM, 0, MPI_COMM_WORLD);
  // hypre has its own copy by now and the entries were counted above, so the local arrays are
  // released before the memory-hungry set-up.
  sys = LocalSystem{};
  clock.lap("assembly");

  HYPRE_ParCSRMatrix A;
  HYPRE_ParVector b, x;
  // These are views of the objects inside h and must not be destroyed on their own.
  HYPRE_IJMatrixGetObject(h.A, reinterpret_cast<void**>(&A));
  HYPRE_IJVectorGetObject(h.b, reinterpret_cast<void**>(&b));
  HYPRE_IJVectorGetObject(h.x, reinterpret_cast<void**>(&x));
  HYPRE_Solver pcg, amg;
  HYPRE_ParCSRPCGCreate(MPI_COMM_WORLD, &pcg);
  HYPRE_PCGSetTol(pcg, opt.rtol);
  HYPRE_PCGSetAbsoluteTol(pcg, 0.0);
  // Measures the residual in the plain 2-norm instead of the norm of the preconditioner, so that
  // rtol means the same whatever preconditioner is used.
  HYPRE_PCGSetTwoNorm(pcg, 1);
  // At this limit the solve ends even if the tolerance is not met; the printed relres then shows
  // how far it came.
  HYPRE_PCGSetMaxIter(pcg, 1000);
  HYPRE_BoomerAMGCreate(&amg);
  HYPRE_BoomerAMGSetStrongThreshold(amg, opt.theta);
  // Tolerance 0 with one iteration makes each application exactly one multigrid cycle. CG needs
  // the same linear operation each time, which a tolerance-driven stop would not give.
  HYPRE_BoomerAMGSetTol(amg, 0.0);
  HYPRE_BoomerAMGSetMaxIter(amg, 1);
  HYPRE_BoomerAMGSetPrintLevel(amg, 0);
  HYPRE_PCGSetPrecond(pcg, reinterpret_cast<HYPRE_PtrToSolverFcn>(HYPRE_BoomerAMGSolve),
                      reinterpret_cast<HYPRE_PtrToSolverFcn>(HYPRE_BoomerAMGSetup), amg);
  // Setting up CG also sets up its preconditioner, so this phase is the building of the multigrid
  // hierarchy.
  HYPRE_ParCSRPCGSetup(pcg, A, b, x);
  clock.lap("amg_setup");
  HYPRE_ParCSRPCGSolve(pcg, A, b, x);
  clock.lap("solve");
  HYPRE_Int iterations = 0;
  double relres = 0.0;
  // Both figures are read from the solver object, so this has to come before its destruction.
  HYPRE_PCGGetNumIterations(pcg, &iterations);
  HYPRE_PCGGetFinalRelativeResidualNorm(pcg, &relres);
  HYPRE_ParCSRPCGDestroy(pcg);
  HYPRE_BoomerAMGDestroy(amg);

  // Gather T on rank 0 in the mesh's numbering for the probes.
  std::vector<double> local(hi - lo);
  std::vector<HYPRE_BigInt> ids(hi - lo);
  for (int i = lo; i < hi; ++i) ids[i - lo] = i;
  HYPRE_IJVectorGetValues(h.x, hi - lo, ids.data(), local.data());
  std::vector<int> counts(size), displs(size);
  for (int r = 0; r < size; ++r) {
    // Must use the same split as lo and hi above, since the gather places each rank's block by
    // these numbers.
    displs[r] = static_cast<int>(static_cast<long>(n) * r / size);
    counts[r] = static_cast<int>(static_cast<long>(n) * (r + 1) / size) - displs[r];
  }
  // The other ranks pass an empty vector, as only the root's receive buffer is used.
  std::vector<double> T(rank == 0 ? n : 0);
  MPI_Gatherv(local.data(), hi - lo, MPI_DOUBLE, T.data(), counts.data(), displs.data(), MPI_DOUBLE, 0,
              MPI_COMM_WORLD);
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in KiB, so this is MiB. Pages shared between ranks, such as the mapped
  // mesh file, count once for each rank in the sum.
  double rssMb = usage.ru_maxrss / 1024.0, rssSum = 0.0;
  MPI_Reduce(&rssMb, &rssSum, 1, MPI_DOUBLE, MPI_SUM, 0, MPI_COMM_WORLD);
  if (rank == 0) {
    clock.print();
    for (const auto& p : opt.probes)
      std::printf("probe %g %g %g %.15g\n", p[0], p[1], p[2], probeValue(mesh, T, p));
    std::printf("iterations %d\nrelres %.3e\nrows %d\nnnz %ld\nrss_sum_mb %.1f\n", static_cast<int>(iterations),
                relres, n, nnzSum, rssSum);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  HYPRE_Init();
  int status = 0;
  try {
    // All hypre objects made in run are gone when it returns, which HYPRE_Finalize below relies
    // on.
    status = run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hypre_pcg: %s\n", e.what());
    status = 1;
  }
  HYPRE_Finalize();
  // An error may hit one rank while the others wait in a barrier or a reduction; aborting ends
  // them too, where MPI_Finalize could wait for ever.
  if (status != 0) MPI_Abort(MPI_COMM_WORLD, status);
  MPI_Finalize();
  return status;
}
