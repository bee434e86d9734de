#pragma once
// The element loops of the nonlinear heat equation: the residual of every
// node's equation (free rows for Newton, prescribed rows for the heat
// through them), its scale and floor, and the linearisation over the free
// rows and columns, all from one pass over the cells and pieces; and the
// heat integrals of the balance over the same quadrature.
//
// Cells run in the blocks of the colouring, colour by colour, as in the
// linear assembly; pieces run in order on one thread. Every sum so has one
// fixed order, whatever the thread count.

#include <cstdint>
#include <vector>

#include "assembly/Assembler.h"
#include "assembly/CellColouring.h"
#include "assembly/DofMap.h"
#include "assembly/ElementIntegrals.h"
#include "assembly/HeatProblem.h"
#include "linalg/CsrMatrix.h"
#include "nonlinear/InputChecks.h"
#include "nonlinear/Newton.h"

namespace thermal {

// The equation one pass assembles:
//   R_i(T) = massWeight int rho c(Tm) (T - T0) N_i + weight A_i(T, t),
// A holding conduction, source, heat flux, convection and radiation at time
// t (the terms of HeatTerms.h), rho c taken at massTime and Tm = (T + T0)/2.
struct EquationTerms {
  double t = 0.0;
  double weight = 1.0;
  double massWeight = 0.0;                     // 1/dt; 0 leaves the capacity term out
  double massTime = 0.0;
  const std::vector<double>* start = nullptr;  // T0 per mesh node, when massWeight != 0
};

// R split by rows, with the scale and floor of each free row (see
// ResidualNorm).
struct ResidualParts {
  std::vector<double> free;   // by row of the solved system
  std::vector<double> fixed;  // by index into HeatProblem::fixedNodes
  std::vector<double> scale;  // by row
  std::vector<double> floor;  // by row
  // The first coefficient that broke its rule in the pass: the lowest cell's
  // first, else the first piece's, else the first contact face's (the same
  // for every thread count). Only noted: the solver decides what it means.
  CoefficientFault fault;

  // this += other, entry by entry (both of one assembler; fault stays).
  void add(const ResidualParts& other);
};

// Heat entering the body (W) at one field and time: per condition in the
// order of the model's lists, and the source.
struct GroupHeat {
  std::vector<double> flux, convection, radiation, point;
  std::vector<double> contact;  // from the - side to the + side, per contact group
  double source = 0.0;
};

class NonlinearAssembler {
public:
  NonlinearAssembler(const HeatProblem& problem, const DofMap& dofs, const CellColouring& colouring);

  // out = R(T) (T one value per mesh node). When J is given its values
  // become the linearisation of the given kind over its pattern (the free
  // rows and columns).
  void assemble(const EquationTerms& terms, const std::vector<double>& T, ResidualParts& out,
                CsrMatrix* J = nullptr, Linearisation kind = Linearisation::Newton) const;

  GroupHeat groupHeat(double t, const std::vector<double>& T) const;
  // int rho c(Tm) (T1 - T0) + sum_i m_i L (f(T1_i) - f(T0_i)) (the latent
  // heat lumped at the nodes, PhaseChange.h), rho and c at time t: the sum
  // of the capacity term's residual with massWeight 1.
  double storedHeat(double t, const std::vector<double>& T1, const std::vector<double>& T0) const;
  // Per material of the model, in its order: the liquid volume sum_i m_i
  // f(T_i) (m_i the lumped volumes) and the volume of its counted cells
  // (0, 0 without phase change).
  std::vector<double> liquidVolumes(const std::vector<double>& T) const;

  // The Newton Jacobian is symmetric: no conductivity depends on T.
  bool symmetricJacobian() const { return symmetric_; }

private:
  // The quadrature of a cell's terms: the conduction rule where only a
  // conductivity without T acts on it, the rule exact for a conductivity
  // linear in T where only conduction acts, else the rule for every cell
  // term.
  const ReferenceElement& cellRule(std::size_t cell, bool withMass) const;
  template <class Density>
  double cellIntegral(std::size_t cell, const std::vector<double>& U, const std::vector<double>& V,
                      Density density) const;
  template <class Density, class Value>
  double nodalIntegral(std::size_t cell, const std::vector<double>& U, Density density, Value value) const;
  // The weight of a point at x: 2 pi r in an axisymmetric model, else 1.
  double ringFactor(const double* x) const { return 2.0 * kPi * x[0]; }
  void addPointHeat(const EquationTerms& terms, ResidualParts& out) const;
  void addContacts(const EquationTerms& terms, const std::vector<double>& T, ResidualParts& out, CsrMatrix* J,
                   Linearisation kind) const;
  // The heat from the - side to the + side through each contact group.
  std::vector<double> contactHeat(double t, const std::vector<double>& T) const;
  // The quadrature of contact face f: calls at(x, w, N, Tminus, Tplus)
  // at each point, w the weight (with 2 pi r), N the face's shapes.
  template <class Visit>
  void forContactPoints(std::size_t f, const std::vector<double>& T, Visit at) const;
  const ReferenceElement& radiationRule(int code) const { return *radiationRules_[static_cast<std::size_t>(code)]; }
  void addCells(const EquationTerms& terms, const std::vector<double>& T, ResidualParts& out, CsrMatrix* J,
                Linearisation kind) const;
  void addPieces(const EquationTerms& terms, const std::vector<double>& T, ResidualParts& out, CsrMatrix* J,
                 Linearisation kind) const;

  const HeatProblem& problem_;
  const Mesh& mesh_;
  const DofMap& dofs_;
  const CellColouring& colouring_;
  ReferenceTables tables_;
  // Radiation's rule per piece code: the richest at hand up to the degree
  // of Ta^4 N_i.
  std::vector<const ReferenceElement*> radiationRules_;
  // Conduction with k(T) per cell code: degree of grad N_i . grad N_j
  // plus the order (k linear in T), at most the rule for every cell term.
  std::vector<const ReferenceElement*> conductionOfTRules_;
  std::vector<ReferenceElement> ruleStore_;  // both kinds of rule above
  bool symmetric_ = true;
  bool axisymmetric_ = false;
  static constexpr double kPi = 3.14159265358979323846;
};

}  // namespace thermal
