#ifndef QUADRATURERULE_H
#define QUADRATURERULE_H

// Integration points and weights over the reference domain of an element
// family (the domains of the shape functions in Shape.h).

// A constant quadrature table read in place: nDim + 1 consecutive blocks of
// n values, first xi of all points, then eta, then zeta (as far as the
// family has them), last the weights.
struct QuadratureTable {
  int nDim;              // reference coordinates per point
  int n;                 // number of points
  const double* values;  // (nDim + 1) * n values

  double xi(int ip) const { return values[ip]; }
  double et(int ip) const { return values[n + ip]; }
  double ze(int ip) const { return values[2 * n + ip]; }
  double weight(int ip) const { return values[nDim * n + ip]; }
};

// The table with n points for the family of element type code typ, or a
// null pointer when the code (a classic kind, see findClassicKind) or the
// number of points is not supported.
const QuadratureTable* findQuadratureTable(int n, int typ);

// The rule with the fewest points that integrates every polynomial of the
// given degree exactly over the reference domain of code typ (for squares
// and hexahedra: of that degree in each coordinate; for prisms: of that
// degree on the triangle and along zeta; for pyramids by the collapsed
// rule, see ElementKind.h); null for an unsupported code or a degree beyond
// the family's richest rule.
const QuadratureTable* findQuadratureOfDegree(int degree, int typ);

// A rule with its own copies of the points and weights of one table.
class QuadratureRule {
public:
  int nDim;        // reference coordinates per point: 0, 1, 2 or 3
  int nIntPoints;  // number of points
  double* xii;     // xi of each point when nDim >= 1, else null
  double* eti;     // eta of each point when nDim >= 2, else null
  double* zei;     // zeta of each point when nDim == 3, else null
  double* wi;      // weight of each point

  // n points for the family of code typ. dim is the family's dimension; a
  // different value is overridden by the family's own. An unsupported code
  // or number of points gives an empty rule: nDim and nIntPoints 0, no
  // arrays.
  QuadratureRule(int n, int dim, int typ);
  ~QuadratureRule();

  QuadratureRule(const QuadratureRule&) = delete;
  QuadratureRule& operator=(const QuadratureRule&) = delete;

private:
  const double* pt;  // the table the arrays were filled from, null if none
};

#endif
