#ifndef NODALBASIS_H
#define NODALBASIS_H

#include <vector>

#include "ElementKind.h"

// The nodal (Lagrange) basis of an element space given by its spanning
// terms xi^a eta^b zeta^c / (1 - zeta)^r and its nodes: N_i is the member
// of the space that is 1 at node i and 0 at the others, found once by
// inverting the matrix of the terms at the nodes. Used by the kinds only
// the full solver reads (hexahedra, prisms, pyramids); the classic kinds
// keep their written-out formulas.
struct SpanningTerm {
  int a, b, c, r;
};

class NodalBasis {
public:
  // n nodes at nodePos, the n terms of the space. Throws std::logic_error
  // when the nodes do not determine a member of the space (a table error).
  NodalBasis(const double (*nodePos)[3], std::vector<SpanningTerm> terms);

  void values(double xi, double et, double ze, double N[MAX_MESH_NODES]) const;
  void derivatives(double xi, double et, double ze, double dN[3][MAX_MESH_NODES]) const;

private:
  // The terms and their derivatives at one point.
  void terms(double xi, double et, double ze, double P[MAX_MESH_NODES], double dP[3][MAX_MESH_NODES]) const;

  std::vector<SpanningTerm> terms_;
  std::vector<double> coef_;  // N_i = sum_j P_j coef_[j n + i]
};

// Spaces by their terms.
// Q_p: a, b, c <= p (dim 2: c = 0).
std::vector<SpanningTerm> tensorTerms(int p, int dim);
// The 20-node hexahedron's: a, b, c <= 2, at most one of them 2.
std::vector<SpanningTerm> serendipityHexahedronTerms();
// Prisms: a + b <= p with c <= q, and for the 15-node prism (serendipity)
// also a + b <= 1 with c = 2.
std::vector<SpanningTerm> prismTerms(int p, int q, bool serendipity);
// Pyramids (see ElementKind.h): nodes 5, 13 or 14.
std::vector<SpanningTerm> pyramidTerms(int nodes);

#endif
