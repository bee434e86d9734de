#pragma once
// The element integrals of the heat equation, one small function per term:
//   conduction  K_ij = int k grad N_i . grad N_j      (cells)
//   capacity    M_ij = int rho c N_i N_j              (cells)
//   source      F_i  = int Q N_i                      (cells)
//   heat flux   F_i  = int q N_i                      (pieces)
//   convection  K_ij = int h N_i N_j, F_i = int h T_amb N_i  (pieces)
// over |det J| for cells and the true boundary measure for pieces, with
// the coefficients evaluated at the quadrature points.

#include <cstdint>
#include <vector>

#include "fem/ElementGeometry.h"
#include "fem/ReferenceElement.h"
#include "model/Model.h"

namespace thermal {

// One assembled matrix as a combination of the capacity and conduction
// matrices: A = mass M(massTime) + stiffness K(stiffnessTime), K holding
// conduction and convection.
struct MatrixTerms {
  double mass = 0.0;
  double massTime = 0.0;
  double stiffness = 1.0;
  double stiffnessTime = 0.0;
};

struct LocalMatrix {
  int n = 0;
  double a[kMaxElementNodes][kMaxElementNodes];
};

struct LocalVector {
  int n = 0;
  double f[kMaxElementNodes];
};

// The quadrature of each term for every element kind of a mesh.
class ReferenceTables {
public:
  ReferenceTables();
  ReferenceTables(const ReferenceTables&) = delete;
  ReferenceTables& operator=(const ReferenceTables&) = delete;
  // Cells: the rule exact for the conduction term alone, and the rule exact
  // for every cell term (capacity and source included).
  const ReferenceElement& conduction(int code) const { return *conduction_[static_cast<std::size_t>(code)]; }
  const ReferenceElement& full(int code) const { return *full_[static_cast<std::size_t>(code)]; }
  // Pieces: the rule exact for h N_i N_j (and so for q N_i).
  const ReferenceElement& boundary(int code) const { return *full_[static_cast<std::size_t>(code)]; }

private:
  std::vector<const ReferenceElement*> conduction_, full_;
  std::vector<ReferenceElement> store_;
};

// A = terms over one cell.
void cellMatrix(const ElementNodes& nodes, const ReferenceTables& tables, int code, const Material& material,
                const MatrixTerms& terms, LocalMatrix& A);

// F = int Q N_i of the given sources at time t.
void cellSourceLoad(const ElementNodes& nodes, const ReferenceElement& ref, const std::vector<const Source*>& sources,
                    double t, LocalVector& F);

// A = weight * int h N_i N_j at time t.
void convectionMatrix(const ElementNodes& nodes, const ReferenceElement& ref, const BoundaryCondition& bc,
                      double weight, double t, LocalMatrix& A);

// F = int q N_i (heat flux) or int h T_amb N_i (convection) at time t.
void fluxLoad(const ElementNodes& nodes, const ReferenceElement& ref, const BoundaryCondition& bc, double t,
              LocalVector& F);
void convectionLoad(const ElementNodes& nodes, const ReferenceElement& ref, const BoundaryCondition& bc, double t,
                    LocalVector& F);

// Heat integrals of the balance, each the sum over i of the matching term
// above: int rho c u over a cell (u given at its nodes), int Q over a cell,
// int q and int h (T_amb - T) over a piece (T given at its nodes).
double cellCapacityIntegral(const ElementNodes& nodes, const ReferenceElement& ref, const Material& material,
                            double t, const double* u);
double cellSourceIntegral(const ElementNodes& nodes, const ReferenceElement& ref,
                          const std::vector<const Source*>& sources, double t);
double fluxIntegral(const ElementNodes& nodes, const ReferenceElement& ref, const BoundaryCondition& bc, double t);
double convectionIntegral(const ElementNodes& nodes, const ReferenceElement& ref, const BoundaryCondition& bc,
                          double t, const double* T);

}  // namespace thermal
