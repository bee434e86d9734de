#pragma once
// Radiation between surfaces in the nonlinear heat equation: the cavity
// groups of the model, each enclosure's faces, view factors and radiosity
// exchange (thermal/radiation), and their part of the residual and its
// Jacobian on the nodes. A face's temperature is the mean of the field over
// it, T_f = sum_a w_fa T_a with w_fa = int_f N_a / A_f; the heat Q_f it
// receives is spread the same way, so the residual of node a gains
//   -c sum_f w_fa Q_f          and its Jacobian  -c W^T (dQ/dT_f) W,
// applied without a matrix (one radiosity solve per product); the
// preconditioner takes the local part c W^T diag(4 eps sigma A T^3) W,
// lumped on the diagonal.

#include <memory>
#include <string>
#include <vector>

#include "assembly/DofMap.h"
#include "linalg/CsrMatrix.h"
#include "linalg/Krylov.h"
#include "linalg/Preconditioner.h"
#include "model/Model.h"
#include "nonlinear/NonlinearAssembler.h"

namespace thermal {

struct Mesh;

class CavityTerm {
public:
  // Builds every enclosure and its view factors; initial: the field at
  // t = 0 per mesh node. Throws InputError naming the key: a cavity face
  // inside the body or on no cell (cavityGrps), an emissivity outside
  // (0, 1] at t = 0 (cavityEmissivity), a surrounding temperature below
  // absolute zero (cavityAmbient), a cavity too large for the memory.
  CavityTerm(const Mesh& mesh, const Model& model, const DofMap& dofs, const std::vector<double>& initial);
  ~CavityTerm();

  // out += c (the cavity's part of R at the field T, time t); keeps the
  // state for addJacobianTimes. Throws InputError for an emissivity that
  // leaves (0, 1] on the way.
  void addResidual(double t, double c, const std::vector<double>& T, ResidualParts& out) const;
  // y += (the cavity's part of the Jacobian) x over the free rows, at the
  // state of the last addResidual.
  void addJacobianTimes(const std::vector<double>& x, std::vector<double>& y) const;
  // The local part on the diagonal of P (free rows).
  void addLocalTerm(CsrMatrix& P) const;
  // The heat each cavity group receives (model order) at the field T.
  std::vector<double> groupHeat(double t, const std::vector<double>& T) const;

  // One line per enclosure: faces, view-factor time, largest row deficit.
  std::vector<std::string> report() const;
  bool anyOpen() const;

private:
  struct Enclosure;
  void evaluate(Enclosure& e, double t, const std::vector<double>& T, std::vector<double>& Q) const;

  const Mesh& mesh_;
  const Model& model_;
  const DofMap& dofs_;
  std::vector<std::unique_ptr<Enclosure>> enclosures_;
  mutable double weight_ = 1.0;  // c of the last addResidual
};

// A x = b by right-preconditioned BiCGStab, A = J + the cavity's Jacobian,
// deterministic for every thread count. x: on entry the guess, on return
// the last iterate.
SolveResult solveWithCavity(const CsrMatrix& J, const CavityTerm& cavity, const Preconditioner& M,
                            const std::vector<double>& b, std::vector<double>& x, const SolveOptions& options);

}  // namespace thermal
