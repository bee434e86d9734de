#pragma once
// Radiation exchange between the gray, diffuse faces of a cavity. With
// Eb_i = sigma T_i^4 and S_ij = A_i F_ij, the radiosities J solve
//   J_i = eps_i Eb_i + (1 - eps_i) G_i,   A_i G_i = sum_j S_ij J_j + a_i Eb_amb,
// (a_i = A_i F_i,surroundings), on the gray faces (eps < 1) in the
// symmetric positive definite form
//   A_i/(1 - eps_i) J_i - sum_j S_ij J_j = A_i eps_i/(1 - eps_i) Eb_i + a_i Eb_amb  (+ S_ij Eb_j of black faces j),
// solved by conjugate gradients; black faces have J_i = Eb_i. The heat a
// face receives is
//   Q_i = sum_j S_ij J_j + a_i Eb_amb - A_i J_i,
// so that in a closed cavity (S symmetric, rows summing to A_i) the Q_i
// sum to zero to round-off however exactly J is solved. Q is linear in
// Eb, so its Jacobian dQ/dT = dQ/dEb 4 sigma T^3 is applied without a
// matrix by one more solve of the same system: the coupling stays the
// view-factor matrix, never a dense block.

#include <cstdint>
#include <vector>

#include "linalg/CsrMatrix.h"
#include "radiation/ViewFactors.h"

namespace thermal {

class RadiosityExchange {
public:
  // vf: the cavity's view factors (kept by reference); sigma: the
  // Stefan-Boltzmann constant.
  RadiosityExchange(const ViewFactors& vf, double sigma);

  // The heat every face receives, Q (W, per unit thickness in 2-D), at
  // the faces' absolute temperatures T and emissivities eps (0 < eps <= 1)
  // and the surroundings' absolute temperature ambient (open cavities).
  // Keeps the state for applyJacobian and localTerm. Throws SolveError
  // when the radiosities do not converge.
  void heatIn(const double* T, const double* eps, double ambient, double* Q);

  // dQ = (dQ/dT) dT at the state of the last heatIn; dEps (may be null):
  // the change of each face's emissivity along dT, (d eps_i/dT_i) dT_i.
  void applyJacobian(const double* dT, const double* dEps, double* dQ) const;

  // The face's own emission term of -dQ_i/dT_i, 4 eps_i sigma A_i T_i^3:
  // the local radiation part of a preconditioner.
  void localTerm(double* d) const;

  const std::vector<double>& radiosity() const { return J_; }
  int lastIterations() const { return iterations_; }

private:
  void buildSystem(const double* eps);
  // J: on entry the radiosities of the black faces (the others a first
  // guess), on return every face's, with source the right-hand side of the
  // gray rows before the black faces' part.
  void solveGray(const std::vector<double>& source, std::vector<double>& J) const;
  void received(const std::vector<double>& J, double EbAmbient, double* Q) const;

  const ViewFactors& vf_;
  double sigma_;
  std::vector<double> eps_, T_, Eb_, G_;  // state of the last heatIn (G: irradiation)
  std::vector<std::int32_t> grayIndex_;  // position among the gray faces, -1 for a black face
  std::vector<std::int32_t> gray_;       // the gray faces
  CsrMatrix system_;                     // the symmetric form above on the gray faces
  std::vector<double> J_;
  mutable int iterations_ = 0;
};

}  // namespace thermal
