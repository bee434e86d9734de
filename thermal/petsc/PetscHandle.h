#pragma once
// PETSc from C++: a failed call becomes an exception, and each PETSc object
// has one owner that destroys it.

#include <petscksp.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace thermal {

// A PETSc call that returned an error code; what() is PETSc's message.
class PetscFailure : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Throws PetscFailure when code is not 0.
inline void check(PetscErrorCode code) {
  if (code == 0) return;
  const char* text = nullptr;
  char* specific = nullptr;
  PetscErrorMessage(code, &text, &specific);
  std::string message = "PETSc: ";
  message += specific && *specific ? specific : (text ? text : "error " + std::to_string(code));
  throw PetscFailure(message);
}

// The owner of one PETSc object (Mat, Vec, KSP, IS, ...): destroyed with
// its Destroy function at scope end; movable, not copyable.
template <class Object, PetscErrorCode (*Destroy)(Object*)>
class PetscHandle {
public:
  PetscHandle() = default;
  ~PetscHandle() { reset(); }
  PetscHandle(const PetscHandle&) = delete;
  PetscHandle& operator=(const PetscHandle&) = delete;
  PetscHandle(PetscHandle&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  PetscHandle& operator=(PetscHandle&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }

  Object get() const { return object_; }
  operator Object() const { return object_; }  // NOLINT: passes as the object to PETSc calls
  // The slot a PETSc constructor writes to (the old object is destroyed).
  Object* out() {
    reset();
    return &object_;
  }
  explicit operator bool() const { return object_ != nullptr; }

  void reset() {
    if (object_) Destroy(&object_);
    object_ = nullptr;
  }

private:
  Object object_ = nullptr;
};

using MatHandle = PetscHandle<Mat, MatDestroy>;
using VecHandle = PetscHandle<Vec, VecDestroy>;
using KspHandle = PetscHandle<KSP, KSPDestroy>;
using IsHandle = PetscHandle<IS, ISDestroy>;
using PartitioningHandle = PetscHandle<MatPartitioning, MatPartitioningDestroy>;

}  // namespace thermal
