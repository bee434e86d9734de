#ifndef ELEMENT_H
#define ELEMENT_H

#include "FeConst.h"

// Workspace for one mesh element: the caller fills nodes and coordinates of
// the first Npe nodes (in the mesh's node order), calls the element
// operations and reads kmat, mmat or evec.
//
// jmat[i][j] = d(x_j)/d(xi_i), imat its inverse, bmat[i][k] = dN_k/d(x_i);
// only the leading nDim rows and columns are written. The Jacobian uses the
// first nDim physical coordinates only, so a boundary element of lower
// dimension than its mesh measures its projection (a line its extent along
// x, a triangle its area on the x-y plane). Determinants are signed.
class Element {
public:
  int Npe;                    // number of nodes
  int nodes[MAX_E];           // mesh node numbers, kept for the caller
  double xpts[MAX_E];         // node coordinates
  double ypts[MAX_E];
  double zpts[MAX_E];
  double kmat[MAX_E][MAX_E];  // stiffness: integral of grad N_i . grad N_j
  double mmat[MAX_E][MAX_E];  // mass: integral of N_i N_j
  double evec[MAX_E];         // load: integral of N_i

  // Sets Npe, nDim and nGauss from the element kind of code typ; all 0 for
  // an unsupported code. Clears nothing.
  explicit Element(int typ);

  // Each operation clears and fills the leading Npe block of its output and
  // leaves the other outputs alone; for an unsupported code it does nothing.
  void stiffnessMatrix();
  void massMatrix();
  void elementVector();

private:
  friend class ElementTestAccess;

  int Type;    // element type code
  int nDim;    // reference dimension
  int nGauss;  // quadrature points of the element operations
  double jmat[3][3];
  double imat[3][3];
  double nmat[MAX_E];
  double bmat[3][MAX_E];

  // Fill jmat and imat at the reference point; return the determinant
  // (1.0 for the point, 0.0 for an unsupported code).
  double jacobian(double xi, double et, double ze);
  // Fill nmat with the shape values; return the determinant.
  double tempMatrix(double xi, double et, double ze);
  // Fill bmat with the physical gradients; return the determinant.
  double tempDiffMatrix(double xi, double et, double ze);
};

#endif
