/*
 * Builds uniform meshes of the unit square or cube and assembles from them the sparse matrix of a
 * diffusion problem with an optional mass term. structuredMesh lays out nodes and elements, and
 * heatMatrix numbers the free nodes, finds the sparsity pattern and adds in one dense matrix per
 * element. elementMatrix picks the routine for the element kind, and the triangles and tetrahedra
 * share simplexGradients. The node order within an element is a contract between structuredMesh
 * and these routines, so the two must change together. shuffled and rightHandSide supply
 * repeatable renumberings and vectors from a seed.
 */
#include "PoissonProblems.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <stdexcept>

#include "linalg/Ordering.h"

namespace thermal {
namespace test {

namespace {

using Matrix = std::vector<double>;  // local matrix, row-major

int nodesOf(ElementKind kind) {
  switch (kind) {
    case ElementKind::Triangle3: return 3;
    case ElementKind::Triangle6: return 6;
    case ElementKind::Quadrangle4: return 4;
    case ElementKind::Tetrahedron4: return 4;
  }
  return 0;
}

// Gradients of the linear simplex shape functions and the cell measure.
double simplexGradients(const StructuredMesh& m, const std::int32_t* v, int vertices,
                        std::array<std::array<double, 3>, 4>& grad) {
  // Three vertices mean a triangle in the x-y plane, four a tetrahedron. The vertices must not be
  // collinear or coplanar, since det is a divisor below.
  const int d = vertices - 1;
  double J[3][3] = {};  // J[r][c] = x_{c+1}[r] - x_0[r]
  for (int c = 0; c < d; ++c)
    for (int r = 0; r < d; ++r) J[r][c] = m.xyz[3 * v[c + 1] + r] - m.xyz[3 * v[0] + r];
  double inv[3][3] = {};
  double det;
  if (d == 2) {
    det = J[0][0] * J[1][1] - J[0][1] * J[1][0];
    inv[0][0] = J[1][1] / det;
    inv[0][1] = -J[0][1] / det;
    inv[1][0] = -J[1][0] / det;
    inv[1][1] = J[0][0] / det;
  } else {
    det = J[0][0] * (J[1][1] * J[2][2] - J[1][2] * J[2][1]) - J[0][1] * (J[1][0] * J[2][2] - J[1][2] * J[2][0]) +
          J[0][2] * (J[1][0] * J[2][1] - J[1][1] * J[2][0]);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        // Inverse by cofactors: the row indices come from c and the column indices from r, which
        // does the transpose, and cyclic order supplies the signs. For r = 0, c = 1 this gives
        // J[2][1] * J[0][2] - J[2][2] * J[0][1].
        const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
        inv[r][c] = (J[r1][c1] * J[r2][c2] - J[r1][c2] * J[r2][c1]) / det;
      }
  }
  // grad phi_{k+1} = row k of J^{-1}; grad phi_0 = -sum
  for (int k = 0; k < d; ++k)
    for (int r = 0; r < 3; ++r) grad[k + 1][r] = r < d ? inv[k][r] : 0.0;
  // The shape functions sum to 1, so their gradients sum to 0. A triangle does not set grad[3]
  // here, hence the test on d.
  for (int r = 0; r < 3; ++r) grad[0][r] = -(grad[1][r] + grad[2][r] + (d == 3 ? grad[3][r] : 0.0));
  // The absolute value matters: three of the six tetrahedra in each cube of structuredMesh are
  // numbered with negative orientation.
  return std::fabs(det) / (d == 2 ? 2.0 : 6.0);
}

// The gradients are constant over the cell, so one product times the measure is exact. The mass
// part is the full matrix: for a triangle area / 6 on the diagonal and area / 12 elsewhere, which
// adds up to the area.
Matrix linearSimplex(const StructuredMesh& m, const std::int32_t* v, double mass) {
  const int nv = m.nodesPerElement;
  std::array<std::array<double, 3>, 4> g{};
  const double measure = simplexGradients(m, v, nv, g);
  Matrix K(nv * nv);
  for (int a = 0; a < nv; ++a)
    for (int b = 0; b < nv; ++b) {
      const double gg = g[a][0] * g[b][0] + g[a][1] * g[b][1] + g[a][2] * g[b][2];
      const double mm = measure * (a == b ? 2.0 : 1.0) / ((nv) * (nv + 1));
      K[a * nv + b] = measure * gg + mass * mm;
    }
  return K;
}

// Quadratic triangle, nodes v0 v1 v2 m01 m12 m20: gradients in barycentric
// coordinates l, integrated exactly by the three edge-midpoint rule.
Matrix quadraticTriangle(const StructuredMesh& m, const std::int32_t* v, double mass) {
  std::array<std::array<double, 3>, 4> g{};
  const double area = simplexGradients(m, v, 3, g);
  const double points[3][3] = {{0.5, 0.5, 0.0}, {0.0, 0.5, 0.5}, {0.5, 0.0, 0.5}};
  Matrix K(36, 0.0);
  for (const auto& l : points) {
    double grad[6][2];
    for (int r = 0; r < 2; ++r) {
      // Vertex functions are l_k (2 l_k - 1), and the edge functions below are 4 l_p l_q. Their
      // order 01, 12, 20 must match the midpoints listed in structuredMesh.
      for (int k = 0; k < 3; ++k) grad[k][r] = (4.0 * l[k] - 1.0) * g[k][r];
      for (int k = 0; k < 3; ++k) {
        const int p = k, q = (k + 1) % 3;
        grad[3 + k][r] = 4.0 * (l[p] * g[q][r] + l[q] * g[p][r]);
      }
    }
    for (int a = 0; a < 6; ++a)
      for (int b = 0; b < 6; ++b) K[a * 6 + b] += area / 3.0 * (grad[a][0] * grad[b][0] + grad[a][1] * grad[b][1]);
  }
  // The mass is put on the diagonal only, a sixth of the area per node, so it adds no coupling
  // between nodes.
  for (int a = 0; a < 6; ++a) K[a * 6 + a] += mass * area / 6.0;
  return K;
}

// Bilinear quadrangle on an axis-aligned rectangle, 2 x 2 Gauss points.
Matrix bilinearQuadrangle(const StructuredMesh& m, const std::int32_t* v, double mass) {
  // Needs the nodes in order around the rectangle, with v[1] next to v[0] along x and v[3] next to
  // it along y.
  const double hx = std::fabs(m.xyz[3 * v[1]] - m.xyz[3 * v[0]]);
  const double hy = std::fabs(m.xyz[3 * v[3] + 1] - m.xyz[3 * v[0] + 1]);
  const double s[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  const double gp = 1.0 / std::sqrt(3.0);
  Matrix K(16, 0.0);
  for (double xi : {-gp, gp})
    for (double eta : {-gp, gp}) {
      double grad[4][2];
      for (int a = 0; a < 4; ++a) {
        // The factors 2 / hx and 2 / hy turn derivatives on the reference square [-1, 1] x [-1, 1]
        // into physical ones. The matching area factor is hx * hy / 4, and the Gauss weights are
        // 1.
        grad[a][0] = 0.25 * s[a][0] * (1 + s[a][1] * eta) * 2.0 / hx;
        grad[a][1] = 0.25 * s[a][1] * (1 + s[a][0] * xi) * 2.0 / hy;
      }
      for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b)
          K[a * 4 + b] += hx * hy / 4.0 * (grad[a][0] * grad[b][0] + grad[a][1] * grad[b][1]);
    }
  for (int a = 0; a < 4; ++a) K[a * 4 + a] += mass * hx * hy / 4.0;
  return K;
}

Matrix elementMatrix(const StructuredMesh& m, const std::int32_t* v, double mass) {
  switch (m.kind) {
    case ElementKind::Triangle3:
    case ElementKind::Tetrahedron4: return linearSimplex(m, v, mass);
    case ElementKind::Triangle6: return quadraticTriangle(m, v, mass);
    case ElementKind::Quadrangle4: return bilinearQuadrangle(m, v, mass);
  }
  return {};
}

// Three coordinates are stored even in 2-D, because node v is read at xyz[3 * v].
void addNode(StructuredMesh& m, double x, double y, double z) {
  m.xyz.push_back(x);
  m.xyz.push_back(y);
  m.xyz.push_back(z);
}

}  // namespace

// n counts nodes along an edge, not cells, and must be at least 2: n = 5 gives h = 0.25.
StructuredMesh structuredMesh(ElementKind kind, int n) {
  StructuredMesh m;
  m.kind = kind;
  m.dim = kind == ElementKind::Tetrahedron4 ? 3 : 2;
  m.nodesPerElement = nodesOf(kind);
  const double h = 1.0 / (n - 1);
  if (m.dim == 3) {
    for (int k = 0; k < n; ++k)
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) addNode(m, i * h, j * h, k * h);
    // Must match the order of the addNode loops, x fastest: with n = 5, id(1, 2, 0) = 11.
    auto id = [n](int i, int j, int k) { return static_cast<std::int32_t>(i + n * (j + n * k)); };
    // Each ordering of the axes gives one tetrahedron, so six fill the cube around its 000-111
    // diagonal. {0, 2, 1} visits 000, 100, 101, 111. Using the same split in each cube makes the
    // face diagonals of neighbours agree.
    const int axes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (int k = 0; k + 1 < n; ++k)
      for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i)
          for (const auto& a : axes) {  // path 000 -> 111 adding one axis at a time
            int p[3] = {i, j, k};
            m.elements.push_back(id(p[0], p[1], p[2]));
            for (int step = 0; step < 3; ++step) {
              p[a[step]] += 1;
              m.elements.push_back(id(p[0], p[1], p[2]));
            }
          }
    return m;
  }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) addNode(m, i * h, j * h, 0.0);
  auto id = [n](int i, int j) { return static_cast<std::int32_t>(i + n * j); };
  if (kind == ElementKind::Triangle6) {
    // These elements span two node spacings. With n = 4 the loops would stop after i = 0 and leave
    // the nodes of index 3 in no element.
    if (n % 2 == 0) throw std::invalid_argument("structuredMesh: Triangle6 needs an odd node count");
    for (int j = 0; j + 2 < n; j += 2)
      for (int i = 0; i + 2 < n; i += 2) {
        const std::int32_t t1[6] = {id(i, j), id(i + 2, j), id(i + 2, j + 2), id(i + 1, j), id(i + 2, j + 1),
                                    id(i + 1, j + 1)};
        const std::int32_t t2[6] = {id(i, j), id(i + 2, j + 2), id(i, j + 2), id(i + 1, j + 1), id(i + 1, j + 2),
                                    id(i, j + 1)};
        m.elements.insert(m.elements.end(), t1, t1 + 6);
        m.elements.insert(m.elements.end(), t2, t2 + 6);
      }
    return m;
  }
  for (int j = 0; j + 1 < n; ++j)
    for (int i = 0; i + 1 < n; ++i) {
      if (kind == ElementKind::Quadrangle4) {
        const std::int32_t q[4] = {id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)};
        m.elements.insert(m.elements.end(), q, q + 4);
      } else {
        // Two triangles in one array, both counterclockwise and sharing the diagonal from (i, j)
        // to (i + 1, j + 1).
        const std::int32_t t[6] = {id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j), id(i + 1, j + 1), id(i, j + 1)};
        m.elements.insert(m.elements.end(), t, t + 6);
      }
    }
  return m;
}

CsrMatrix heatMatrix(const StructuredMesh& m, double mass) {
  // 1. number the free nodes (not on x = 0 or y = 0)
  // 2. elements of each node, then each row's columns from them
  // 3. element matrices added into their rows
  const std::int32_t nodes = m.nodeCount();
  const int npe = m.nodesPerElement;
  const std::int64_t elems = static_cast<std::int64_t>(m.elements.size()) / npe;
  std::vector<std::int32_t> dof(nodes, -1);
  std::int32_t n = 0;
  // Numbering follows node order, so the free nodes of a square stay in grid order, n - 1 to a
  // row. Leaving out the others amounts to a fixed value of 0 there.
  for (std::int32_t v = 0; v < nodes; ++v)
    if (m.xyz[3 * v] > 1e-12 && m.xyz[3 * v + 1] > 1e-12) dof[v] = n++;

  // Counts are stored one place ahead, so the running sum turns elemPtr[v] into the start of node
  // v's list.
  std::vector<std::int64_t> elemPtr(nodes + 1, 0);
  for (std::int32_t v : m.elements) elemPtr[v + 1] += 1;
  for (std::int32_t v = 0; v < nodes; ++v) elemPtr[v + 1] += elemPtr[v];
  std::vector<std::int64_t> elemOf(elemPtr.back());
  // A copy that advances as the lists fill, so elemPtr keeps the starts.
  std::vector<std::int64_t> cursor(elemPtr.begin(), elemPtr.end() - 1);
  for (std::int64_t e = 0; e < elems; ++e)
    for (int a = 0; a < npe; ++a) elemOf[cursor[m.elements[e * npe + a]]++] = e;

  CsrMatrix A;
  A.n = n;
  A.rowPtr.assign(n + 1, 0);
  // rowOf[c] == i means column c is already in row i. Since the row number is the mark, nothing
  // needs clearing between rows.
  std::vector<std::int32_t> rowOf(n, -1);
  std::vector<std::int32_t> cols;
  // The first pass only counts the columns of each row, and the second stores them once the row
  // starts are known.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) A.col.resize(A.rowPtr[n]);
    for (std::int32_t v = 0; v < nodes; ++v) {
      const std::int32_t i = dof[v];
      if (i < 0) continue;
      cols.clear();
      for (std::int64_t k = elemPtr[v]; k < elemPtr[v + 1]; ++k)
        for (int a = 0; a < npe; ++a) {
          const std::int32_t c = dof[m.elements[elemOf[k] * npe + a]];
          if (c >= 0 && rowOf[c] != i) {
            rowOf[c] = i;
            cols.push_back(c);
          }
        }
      std::sort(cols.begin(), cols.end());
      if (pass == 0)
        A.rowPtr[i + 1] = static_cast<std::int64_t>(cols.size());
      else
        std::copy(cols.begin(), cols.end(), A.col.begin() + A.rowPtr[i]);
      if (pass == 1) continue;
    }
    if (pass == 0) {
      for (std::int32_t i = 0; i < n; ++i) A.rowPtr[i + 1] += A.rowPtr[i];
      // The second pass meets the same row numbers, so old marks could hide a column. With a
      // single free node, rowOf[0] would already be 0 and cols would stay empty.
      std::fill(rowOf.begin(), rowOf.end(), -1);
    }
  }
  A.val.assign(A.col.size(), 0.0);
  for (std::int64_t e = 0; e < elems; ++e) {
    const std::int32_t* v = &m.elements[e * npe];
    const Matrix K = elementMatrix(m, v, mass);
    for (int a = 0; a < npe; ++a) {
      const std::int32_t i = dof[v[a]];
      if (i < 0) continue;
      for (int b = 0; b < npe; ++b) {
        const std::int32_t c = dof[v[b]];
        if (c < 0) continue;
        const auto first = A.col.begin() + A.rowPtr[i], last = A.col.begin() + A.rowPtr[i + 1];
        // The binary search needs the sorted columns from above. It always finds c, because i and
        // c share element e and the pattern was built from the same elements.
        A.val[std::lower_bound(first, last, c) - A.col.begin()] += K[a * npe + b];
      }
    }
  }
  return A;
}

// Renumbers rows and columns alike, so the problem stays the same and only its order changes. The
// shuffle is written out because the standard fixes the output of mt19937 but not the algorithm of
// std::shuffle.
CsrMatrix shuffled(const CsrMatrix& A, unsigned seed) {
  std::vector<std::int32_t> perm(A.n);
  for (std::int32_t i = 0; i < A.n; ++i) perm[i] = i;
  std::mt19937 gen(seed);
  for (std::int32_t i = A.n - 1; i > 0; --i) std::swap(perm[i], perm[gen() % static_cast<unsigned>(i + 1)]);
  return permuteSymmetric(A, perm);
}

std::vector<double> rightHandSide(std::int32_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<double> b(n);
  // Dividing by 2^32 gives values in [0.5, 1.5), so no entry is 0 and a nonempty b has a nonzero
  // norm.
  for (double& v : b) v = 0.5 + static_cast<double>(gen()) / 4294967296.0;
  return b;
}

}  // namespace test
}  // namespace thermal
