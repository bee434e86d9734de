#pragma once
// A value of the model file: a number or an expression of x, y, z, t (and,
// for the nonlinear keys, T), compiled once and evaluated per point.

#include <memory>
#include <string>

namespace thermal {

class Expression {
public:
  // A constant.
  explicit Expression(double value = 0.0);
  // Compiles text; throws InputError(file, line, ...) naming the position of
  // a syntax error or an unknown variable. allowT: T (temperature) may be
  // used.
  Expression(const std::string& text, const std::string& file, int line, bool allowT);
  ~Expression();
  Expression(const Expression&);
  Expression& operator=(const Expression&);
  Expression(Expression&&) noexcept;
  Expression& operator=(Expression&&) noexcept;

  // Value at a point, time and temperature. Safe to call from the threads of
  // an OpenMP team at once: each thread number has its own muParser instance
  // (threads of nested teams, or beyond the count at compile time, share one
  // under a lock). A constant returns its stored value.
  double operator()(double x, double y, double z, double t, double T = 0.0) const;
  // d/dT of the value (0 when the expression does not use T).
  double derivativeT(double x, double y, double z, double t, double T) const;

  bool isConstant() const;        // uses none of x, y, z, t, T
  bool dependsOnTime() const;     // uses t
  bool dependsOnTemperature() const;  // uses T
  const std::string& text() const;

private:
  struct Impl;
  static double compile(Impl& impl, const std::string& file, int line);

  std::shared_ptr<const Impl> impl_;  // compiled form, shared by copies
};

}  // namespace thermal
