#ifndef SHAPE_H
#define SHAPE_H

#include "ElementKind.h"
#include "FeConst.h"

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

// The evaluator class of the kind with Gmsh code Code: it evaluates the
// plain functions of that kind's record.
template <int Code>
class KindShape : public Shape {
public:
  explicit KindShape(int typ) : Shape(typ) {}
  void shape(double xi, double et, double ze) override;
  void dshape(double xi, double et, double ze) override;
};

using LineLin1D = KindShape<1>;
using TriLin2D = KindShape<2>;
using SqrLin2D = KindShape<3>;
using TetLin3D = KindShape<4>;
using LineQuad1D = KindShape<8>;
using TriQuad2D = KindShape<9>;
using SqrQuad2D = KindShape<10>;
using TetQuad3D = KindShape<11>;
using Point0D = KindShape<15>;

class ShapeFactory {
public:
  // A new evaluator for code typ, owned by the caller; null for an
  // unsupported code.
  static Shape* NewShape(int typ);
};

#endif
