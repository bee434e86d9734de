#include "assembly/SystemBackend.h"

#include "linalg/Amg.h"
#include "linalg/Preconditioner.h"
#include "linalg/VectorOps.h"

namespace thermal {
namespace {

class SerialBackend final : public SystemBackend {
public:
  explicit SerialBackend(SolverSettings::Method method) : method_(method) {}

  void bind(const SystemLayout&) override {}
  bool empty(const CsrMatrix& A) const override { return A.n == 0; }

  void buildPreconditioner(const CsrMatrix& A) override {
    preconditioner_.reset();  // the new one may take its memory
    switch (method_) {
      case SolverSettings::Method::Jacobi:
        preconditioner_ = std::make_unique<JacobiPreconditioner>(A);
        return;
      case SolverSettings::Method::Cg:
        preconditioner_ = std::make_unique<IdentityPreconditioner>(A.n);
        return;
      case SolverSettings::Method::Amg:
        break;
    }
    preconditioner_ = std::make_unique<AmgPreconditioner>(A);
  }
  void releasePreconditioner() override { preconditioner_.reset(); }
  bool hasPreconditioner() const override { return preconditioner_ != nullptr; }
  std::size_t preconditionerBytes() const override { return preconditioner_ ? preconditioner_->bytes() : 0; }

  SolveResult solve(const CsrMatrix& A, const std::vector<double>& b, std::vector<double>& x, KrylovMethod method,
                    const SolveOptions& options) override {
    if (method == KrylovMethod::Cg) return solveCg(A, b.data(), x.data(), *preconditioner_, options);
    return solveBiCgStab(A, b.data(), x.data(), *preconditioner_, options);
  }

  double norm2(const std::vector<double>& v) const override { return thermal::norm2(v); }
  double sum(double value) const override { return value; }
  void sum(std::vector<double>&) const override {}
  bool any(bool value) const override { return value; }
  bool all(bool value) const override { return value; }

private:
  SolverSettings::Method method_;
  std::unique_ptr<Preconditioner> preconditioner_;
};

}  // namespace

std::unique_ptr<SystemBackend> makeSerialBackend(SolverSettings::Method method) {
  return std::make_unique<SerialBackend>(method);
}

}  // namespace thermal
