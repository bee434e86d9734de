#ifndef SHAPE_H
#define SHAPE_H

#include "FeConst.h"

// Shape functions of the nine element kinds, identified by their Gmsh
// element type code, and the table of those codes.
//
// Reference domains: [-1, 1] for lines, [-1, 1]^2 for quadrilaterals, the
// unit triangle and the unit tetrahedron, no coordinates for the point.

// Reference domain of an element family; it selects the quadrature rules.
enum class RefDomain { Point, Line, Triangle, Quadrilateral, Tetrahedron };

// Plain evaluators: write N[0..Npe-1], or dN[d][0..Npe-1] for d < nDim.
// Each reads only the reference coordinates of its own dimension.
typedef void (*ShapeValues)(double xi, double et, double ze, double N[MAX_S]);
typedef void (*ShapeDerivatives)(double xi, double et, double ze,
                                 double dN[3][MAX_S]);

class Shape;

// One record per supported Gmsh element type code.
struct ElementKind {
  int code;                    // Gmsh element type code
  const char* name;            // evaluator class name
  int Npe;                     // number of nodes
  int nDim;                    // reference dimension
  int nGauss;                  // quadrature points of the element operations
  RefDomain domain;            // reference domain (quadrature family)
  const double (*nodePos)[3];  // reference position of each node
  ShapeValues shape;           // N at a reference point
  ShapeDerivatives dshape;     // dN/d(xi, et, ze) at a reference point
  Shape* (*create)(int typ);   // new evaluator object of the kind's class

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

// The record of code typ, or a null pointer for an unsupported code.
const ElementKind* findElementKind(int typ);

// The nine records in ascending code order.
extern const ElementKind ELEMENT_KINDS[];
extern const int N_ELEMENT_KINDS;

// Shape-function evaluator of one element kind. N and dN hold the results of
// the last shape() and dshape() calls; entries beyond Npe (and dN rows
// beyond nDim) are not written.
class Shape {
public:
  double N[MAX_S];
  double dN[3][MAX_S];

  explicit Shape(int typ);
  virtual ~Shape() = default;

  virtual void shape(double xi, double et, double ze) = 0;
  virtual void dshape(double xi, double et, double ze) = 0;

private:
  friend class ShapeTestAccess;

  int Type;
  int Npe;
  int nDim;
};

class Point0D : public Shape {
public:
  explicit Point0D(int typ) : Shape(typ) {}
  void shape(double xi, double et, double ze) override;
  void dshape(double xi, double et, double ze) override;
};

class LineLin1D : public Shape {
public:
  explicit LineLin1D(int typ) : Shape(typ) {}
  void shape(double xi, double et, double ze) override;
  void dshape(double xi, double et, double ze) override;
};

class TriLin2D : public Shape {
public:
  explicit TriLin2D(int typ) : Shape(typ) {}
  void shape(double xi, double et, double ze) override;
  void dshape(double xi, double et, double ze) override;
};

class SqrLin2D : public Shape {
public:
  explicit SqrLin2D(int typ) : Shape(typ) {}
  void shape(double xi, double et, double ze) override;
  void dshape(double xi, double et, double ze) override;
};

class TetLin3D : public Shape {
public:
  explicit TetLin3D(int typ) : Shape(typ) {}
  void shape(double xi, double et, double ze) override;
  void dshape(double xi, double et, double ze) override;
};

class LineQuad1D : public Shape {
public:
  explicit LineQuad1D(int typ) : Shape(typ) {}
  void shape(double xi, double et, double ze) override;
  void dshape(double xi, double et, double ze) override;
};

class TriQuad2D : public Shape {
public:
  explicit TriQuad2D(int typ) : Shape(typ) {}
  void shape(double xi, double et, double ze) override;
  void dshape(double xi, double et, double ze) override;
};

class SqrQuad2D : public Shape {
public:
  explicit SqrQuad2D(int typ) : Shape(typ) {}
  void shape(double xi, double et, double ze) override;
  void dshape(double xi, double et, double ze) override;
};

class TetQuad3D : public Shape {
public:
  explicit TetQuad3D(int typ) : Shape(typ) {}
  void shape(double xi, double et, double ze) override;
  void dshape(double xi, double et, double ze) override;
};

class ShapeFactory {
public:
  // A new evaluator for code typ, owned by the caller; null for an
  // unsupported code.
  static Shape* NewShape(int typ);
};

#endif
