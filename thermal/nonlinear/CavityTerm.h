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
//
// On many processes (the distributed back end) each process holds the
// faces of its local mesh. A cavity's faces are few beside the volume's
// nodes, so every process holds the whole exchange: each face and each
// blocking facet is decided by one process (the one holding every cell at
// its corner of lowest tag, radiation/CavityGeometry.h), the shares are
// gathered once, each process computes the view factors' rows of its
// faces, and every process corrects the gathered rows into the same view
// factors, bit for bit those of one process. Per evaluation the deciding
// processes compute their faces' temperatures (the halo's nodes are
// current), the back end gathers them, every process solves the same
// radiosities and adds the heat of its local faces to its local rows; the
// process that decides an enclosure's first face reports its heat. The
// Newton step's solve applies the exchange through the back end
// (SystemBackend::solveWithProduct).

#include <memory>
#include <string>
#include <vector>

#include "assembly/DofMap.h"
#include "assembly/SystemBackend.h"
#include "linalg/CsrMatrix.h"
#include "model/Model.h"
#include "nonlinear/NonlinearAssembler.h"

namespace thermal {

struct Mesh;
struct ProcessShare;

class CavityTerm {
public:
  // Builds every enclosure and its view factors; initial: the field at
  // t = 0 per mesh node. Throws InputError naming the key: a cavity face
  // inside the body or on no cell (cavityGrps), an emissivity outside
  // (0, 1] at t = 0 (cavityEmissivity), a surrounding temperature below
  // absolute zero (cavityAmbient), a cavity too large for the memory.
  // share: this process's share of a distributed problem (null: the whole
  // mesh); with one, every process constructs it at once and every call
  // below is collective, each throwing on every process or on none.
  CavityTerm(const Mesh& mesh, const Model& model, const DofMap& dofs, const std::vector<double>& initial,
             const SystemBackend& backend, const ProcessShare* share = nullptr);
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
  // The heat each cavity group receives (model order) at the field T, of
  // the enclosures this process reports.
  std::vector<double> groupHeat(double t, const std::vector<double>& T) const;

  // One line per enclosure: faces, view-factor time, largest row deficit.
  std::vector<std::string> report() const;
  bool anyOpen() const;

private:
  struct Enclosure;
  // The value of(f) of every face decided here, gathered into every face's.
  template <class Of>
  std::vector<double> everyFace(const Enclosure& e, Of of) const;
  void evaluate(Enclosure& e, double t, const std::vector<double>& T, std::vector<double>& Q) const;

  const Mesh& mesh_;
  const Model& model_;
  const DofMap& dofs_;
  const SystemBackend& backend_;
  const ProcessShare* share_;
  std::vector<std::unique_ptr<Enclosure>> enclosures_;
  mutable double weight_ = 1.0;  // c of the last addResidual
};

}  // namespace thermal
