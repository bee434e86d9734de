#ifndef ELEMENTKIND_H
#define ELEMENTKIND_H

#include <string>

#include "FeConst.h"

// The table of the supported element kinds, one record per Gmsh element
// type code. Every other fact about a kind (the reader's node counts and
// boundary kind, the element operations, the result record, the viewer's
// drawer, the list of codes in messages) is taken from it.
//
// Reference domains: [-1, 1] for lines, [-1, 1]^2 for quadrilaterals, the
// unit triangle and the unit tetrahedron, no coordinates for the point.

// Reference domain of an element family; it selects the quadrature rules
// and the viewer's drawer.
enum class RefDomain { Point, Line, Triangle, Quadrilateral, Tetrahedron };

// Plain evaluators: write N[0..Npe-1], or dN[d][0..Npe-1] for d < nDim.
// Each reads only the reference coordinates of its own dimension.
typedef void (*ShapeValues)(double xi, double et, double ze, double N[MAX_S]);
typedef void (*ShapeDerivatives)(double xi, double et, double ze,
                                 double dN[3][MAX_S]);

class Shape;

struct ElementKind {
  int code;                    // Gmsh element type code
  const char* name;            // evaluator class name
  int Npe;                     // number of nodes
  int nDim;                    // reference dimension
  int nGauss;                  // quadrature points of the element operations
  RefDomain domain;            // reference domain (quadrature family, drawer)
  const double (*nodePos)[3];  // reference position of each node
  ShapeValues shape;           // N at a reference point
  ShapeDerivatives dshape;     // dN/d(xi, et, ze) at a reference point
  Shape* (*create)(int typ);   // new evaluator object of the kind's class
  const char* posRecord;       // record of a Gmsh .pos list view (null: none)

  // The full element as a Gmsh file holds it (used by the full solver; the
  // same as the fields above except for code 10, whose classic evaluator
  // takes the first eight of its nine nodes).
  const char* label;               // readable name, e.g. "second-order triangle"
  int order;                       // polynomial order: 1 or 2 (0 for the point)
  int meshNpe;                     // nodes per element in a Gmsh file
  const double (*meshNodePos)[3];  // reference position of each of them
  ShapeValues meshShape;           // N of all meshNpe nodes
  ShapeDerivatives meshDshape;     // dN of all meshNpe nodes
  int boundaryCode;                // code of the kind's facets (0: none)
  int vtkType;                     // VTK cell type
  const int* vtkOrder;             // VTK node i is Gmsh node vtkOrder[i]
};

// The records in ascending code order.
extern const ElementKind ELEMENT_KINDS[];
extern const int N_ELEMENT_KINDS;

// The record of code typ, or a null pointer for an unsupported code.
const ElementKind* findElementKind(int typ);

// The record of the facets of kind (its boundaryCode), or a null pointer
// for the point, which has none.
const ElementKind* facetKind(const ElementKind& kind);

// The record of code typ when that kind can be the domain of a mesh (it has
// a facet kind for the boundary), else a null pointer.
const ElementKind* findDomainKind(int typ);

// The codes findDomainKind accepts, in ascending order, as the text
// "1, 2, ... or 11".
std::string domainKindCodes();

#endif
