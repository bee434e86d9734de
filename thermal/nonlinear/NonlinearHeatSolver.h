#pragma once
// The heat solver for nonlinear models: radiation eps sigma (Ts^4 - Ta^4)
// on boundary groups, and conductivity, density, capacity or source that
// depend on T. Same problem and API as HeatSolver; every step is Newton's
// method on the residual
//   steady:     R(T) = A(T, 0) = 0,
//   transient:  R(T1) = int rho c(Tm) (T1 - T0)/dt N_i
//                       + theta A(T1, t1) + (1 - theta) A(T0, t0) = 0,
// A holding conduction, sources and the boundary terms, Tm = (T0 + T1)/2
// (with latent heat the capacity term is in enthalpy form and Newton's
// steps go in an enthalpy variable: PhaseChange.h),
// the prescribed values at the step's end eliminated, the previous field
// as the initial guess. Converged when ||R|| <= nonlinearTol times the
// size of its terms (see ResidualNorm).
//
// Each Newton step solves the Jacobian with multigrid-preconditioned CG
// when it is symmetric (no conductivity depends on T) and BiCGStab when it
// is not, to a forcing tolerance that follows the residual. The multigrid
// hierarchy is built on the first Jacobian and kept over iterations and
// steps while a solve needs no more than about twice the iterations per
// decade it needed when the hierarchy was new; then it is rebuilt.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "assembly/HeatProblem.h"
#include "assembly/HeatSolver.h"
#include "assembly/SystemLayout.h"
#include "linalg/Krylov.h"
#include "nonlinear/NonlinearAssembler.h"
#include "nonlinear/Newton.h"

namespace thermal {

class CavityTerm;
class EnthalpyStep;

// A step's report: StepReport's fields (iterations: linear iterations of
// the step; residual: the nonlinear relative residual reached) and
// Newton's count.
struct NonlinearStepReport : StepReport {
  int newtonIterations = 0;
  int picardSteps = 0;  // of them, Picard fallbacks
  // At the step's end, per material with latent heat: its label and the
  // liquid share of its volume.
  std::vector<std::pair<std::string, double>> liquidFraction;
};

// Told of each Newton iteration (iteration 0: the initial guess) of the
// steady solve (step 0, time 0) or of a time step.
using NewtonLog = std::function<void(int step, double time, const NewtonIteration& iteration)>;

class NonlinearHeatSolver : public SolverBase {
public:
  // Checks the cells' maps, binds the model and checks it against the
  // initial field (InputChecks.h); throws InputError for bad input, a group
  // without material, a steady problem without a prescribed temperature,
  // convection or radiation, and a transient one without a positive dt.
  NonlinearHeatSolver(const Mesh& mesh, const Model& model, const SolverSettings& settings,
                      const SolverContext& context = {});
  ~NonlinearHeatSolver();

  void setNewtonLog(NewtonLog log) { log_ = std::move(log); }

  // T: on entry the initial guess, on return the steady field. Throws
  // SolveError when Newton's method does not converge in nonlinearMaxIter
  // iterations (T is then unchanged).
  NonlinearStepReport solveSteady(std::vector<double>& T);

  // One theta step. T: on entry the field at the start of the step, on
  // return the field at its end (on SolveError unchanged). When balance is
  // given it receives the heat balance of the step.
  NonlinearStepReport advance(std::vector<double>& T, const TimeStep& step, HeatBalance* balance = nullptr);

  // The heat balance of a steady field T.
  HeatBalance steadyBalance(const std::vector<double>& T) const;

  std::size_t bytes() const;
  // One line per enclosure of radiation between surfaces (none without).
  std::vector<std::string> cavityReport() const;
  // How many times the preconditioner was built.
  int matrixBuilds() const { return preconditionerBuilds_; }

private:
  class StepSystem;

  // Newton's method on one step's equation; last (may be null) receives
  // the residual parts at the converged field.
  NonlinearStepReport solve(const EquationTerms& terms, std::vector<double>& T, int step, double time,
                            const char* what, ResidualParts* last);
  // assembled: layout_.matrix already holds the linearisation at work_.
  LinearStep solveLinearised(const EquationTerms& terms, Linearisation kind, bool assembled,
                             const std::vector<double>& r, double rtol, std::vector<double>& dx);
  SolveResult runKrylov(bool symmetric, double rtol, std::vector<double>& dx);
  SolveResult runCavityKrylov(double rtol, std::vector<double>& dx);
  ResidualNorm normOf(const ResidualParts& parts) const;
  // The line of a coefficient that broke its rule at the end of a solve on
  // some process, on every process (field: where T is from).
  std::string coefficientFaultLine(const CoefficientFault& fault, const std::string& field) const;
  void buildPreconditioner();
  // The liquid share of each material with latent heat at T.
  std::vector<std::pair<std::string, double>> liquidFractions(const std::vector<double>& T) const;
  HeatBalance balanceOf(const ResidualParts& parts, const std::vector<double>& T1, const std::vector<double>* T0,
                        const TimeStep& step) const;

  // layout_.matrix holds the linearisation of the last step solved
  NonlinearAssembler assembler_;
  std::unique_ptr<CavityTerm> cavity_;  // radiation between surfaces, when the model has cavity groups
  std::unique_ptr<EnthalpyStep> enthalpyStep_;  // Newton's steps of a model with latent heat
  NewtonLog log_;

  CsrMatrix preconditioned_;  // the matrix the preconditioner was built for
  bool havePreconditioner_ = false;
  double iterationsPerDecade_ = 0.0;  // of the first solve with a new preconditioner
  bool rebuildNext_ = false;          // the last solve was slow: a new preconditioner next time
  int preconditionerBuilds_ = 0;

  std::vector<double> work_;       // the field of the last evaluation, per mesh node
  std::vector<double> fixed_;      // prescribed values of the current solve
  ResidualParts startPart_;        // (1 - theta) A(T0, t0) of the current step
  bool haveStartPart_ = false;
  ResidualParts scratch_;
  std::vector<double> b_;
};

}  // namespace thermal
