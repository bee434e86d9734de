// Expressions of the model file, compiled with muParser.
//
// A constant (no x, y, z, t or T in the text) is evaluated once and kept as a
// double. Anything else keeps its text and gets one muParser instance per
// OpenMP thread, made the first time that thread evaluates it: a muParser
// instance evaluates through its own stack buffer and variable slots, so two
// threads must never share one.

#include "model/Expression.h"

#include <muParser.h>
#include <omp.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <mutex>
#include <sstream>

#include "core/Error.h"
#include "model/ModelText.h"

namespace thermal {

namespace {

const double PI = 3.14159265358979323846;
const double E = 2.71828182845904523536;

// table(v, x1, y1, x2, y2, ...): piecewise linear in v through the points,
// constant beyond the ends. The x values must rise strictly.
double table(const double* a, int n) {
  if (n < 3 || n % 2 == 0)
    throw mu::ParserError("table takes a value and x, y pairs, table(v, x1, y1, x2, y2, ...), but has " +
                          std::to_string(n) + " arguments");
  const int points = (n - 1) / 2;
  const double* p = a + 1;  // x1, y1, x2, y2, ...
  for (int i = 1; i < points; ++i)
    if (!(p[2 * i] > p[2 * i - 2])) {
      std::ostringstream s;
      s << "table: the x values must rise strictly, but x" << i + 1 << " = " << p[2 * i] << " follows x" << i
        << " = " << p[2 * i - 2];
      throw mu::ParserError(s.str());
    }
  const double v = a[0];
  if (!(v > p[0])) return p[1];
  if (!(v < p[2 * points - 2])) return p[2 * points - 1];
  int i = 1;
  while (p[2 * i] < v) ++i;
  const double x0 = p[2 * i - 2], y0 = p[2 * i - 1], x1 = p[2 * i], y1 = p[2 * i + 1];
  return y0 + (y1 - y0) * ((v - x0) / (x1 - x0));
}

// A parser with its own variables; must not move once made (muParser keeps
// the variables' addresses).
struct Evaluator {
  mu::Parser parser;
  double x = 0.0, y = 0.0, z = 0.0, t = 0.0, T = 0.0;

  Evaluator(const std::string& text, bool allowT) {
    parser.DefineConst("pi", PI);
    parser.DefineConst("e", E);
    parser.DefineFun("table", table);
    parser.DefineVar("x", &x);
    parser.DefineVar("y", &y);
    parser.DefineVar("z", &z);
    parser.DefineVar("t", &t);
    if (allowT) parser.DefineVar("T", &T);
    parser.SetExpr(text);
  }
  Evaluator(const Evaluator&) = delete;
  Evaluator& operator=(const Evaluator&) = delete;

  // A failure here (none is known once the text compiled) gives NaN rather
  // than an exception escaping a parallel loop.
  double eval(double px, double py, double pz, double pt, double pT) {
    x = px;
    y = py;
    z = pz;
    t = pt;
    T = pT;
    try {
      return parser.Eval();
    } catch (const mu::ParserError&) {
      return std::numeric_limits<double>::quiet_NaN();
    }
  }
};

struct Slot {
  std::once_flag made;
  std::unique_ptr<Evaluator> evaluator;
};

std::string formatConstant(double value) {
  std::ostringstream s;
  s.precision(17);
  s << value;
  return s.str();
}

// The token muParser stopped at, as the user wrote it ("1e400", "q").
bool looksLikeNumber(const std::string& token) {
  return !token.empty() && (std::isdigit(static_cast<unsigned char>(token[0])) || token[0] == '.');
}

// muParser's message without its own 0-based "at position N" (the message
// gives the 1-based character instead).
std::string withoutPosition(std::string message) {
  for (const char* tail : {" at expression position ", " at position "}) {
    const std::size_t at = message.find(tail);
    if (at != std::string::npos) message.erase(at);
  }
  while (!message.empty() && message.back() == '.') message.pop_back();
  return message;
}

[[noreturn]] void reportParseError(const mu::ParserError& error, const std::string& text,
                                   const std::string& file, int line, bool allowT) {
  const int pos = error.GetPos();
  const bool placed = pos >= 0 && error.GetCode() != mu::ecEXPRESSION_TOO_LONG;
  const std::string at = !placed ? ""
                         : static_cast<std::size_t>(pos) >= text.size()
                             ? " at the end"
                             : " at character " + std::to_string(pos + 1);
  const std::string expr = "expression " + quotedToken(text);
  const std::string& token = error.GetToken();
  if (error.GetCode() == mu::ecUNASSIGNABLE_TOKEN && looksLikeNumber(token))
    throw InputError(file, line, expr + ": " + quotedToken(token) + at +
                                     " is not a number (malformed, or too large for a double)");
  if (error.GetCode() == mu::ecUNASSIGNABLE_TOKEN) {
    if (token == "T" && !allowT)
      throw InputError(file, line, expr + ": T (temperature) cannot be used here" + at +
                                       "; this value may depend on x, y, z and t only");
    throw InputError(file, line, expr + ": unknown name " + quotedToken(token) + at +
                                     "; the variables are x, y, z, t" + (allowT ? ", T" : "") +
                                     ", the constants pi and e");
  }
  if (text.empty()) throw InputError(file, line, "empty value (\"\")");
  throw InputError(file, line, expr + ": " + withoutPosition(error.GetMsg()) + at);
}

}  // namespace

struct Expression::Impl {
  std::string text;
  bool allowT = false;
  bool usesSpace = false;
  bool usesTime = false;
  bool usesTemperature = false;
  bool usesTable = false;  // piecewise linear: the derivative's step is kept small
  double value = 0.0;  // the value when constant

  // One evaluator per OpenMP thread number; a thread beyond the table, or
  // one inside a nested parallel region (where thread numbers repeat), uses
  // the shared one under a lock.
  std::size_t slotCount = 0;
  mutable std::unique_ptr<Slot[]> slots;
  mutable std::mutex making;  // muParser set-up is not known to be reentrant
  mutable std::mutex sharedLock;
  mutable std::unique_ptr<Evaluator> shared;

  bool constant() const { return !usesSpace && !usesTime && !usesTemperature; }

  double eval(double x, double y, double z, double t, double T) const {
    const int thread = omp_get_thread_num();
    if (omp_get_active_level() <= 1 && static_cast<std::size_t>(thread) < slotCount) {
      Slot& slot = slots[thread];
      std::call_once(slot.made, [&] { slot.evaluator = make(); });
      return slot.evaluator->eval(x, y, z, t, T);
    }
    std::lock_guard<std::mutex> hold(sharedLock);
    if (!shared) shared = make();
    return shared->eval(x, y, z, t, T);
  }

  std::unique_ptr<Evaluator> make() const {
    std::lock_guard<std::mutex> hold(making);
    return std::make_unique<Evaluator>(text, allowT);
  }
};

Expression::Expression(double value) {
  auto impl = std::make_shared<Impl>();
  impl->text = formatConstant(value);
  impl->value = value;
  impl_ = std::move(impl);
}

Expression::Expression(const std::string& text, const std::string& file, int line, bool allowT) {
  auto impl = std::make_shared<Impl>();
  impl->text = text;
  impl->allowT = allowT;
  impl->usesTable = text.find("table") != std::string::npos;
  const double origin = compile(*impl, file, line);
  if (impl->constant()) {
    if (!std::isfinite(origin))
      throw InputError(file, line, "expression " + quotedToken(text) + " evaluates to " +
                                       formatConstant(origin) + "; a finite value is needed");
    impl->value = origin;
  } else {
    impl->slotCount = static_cast<std::size_t>(std::max(omp_get_max_threads(), omp_get_num_procs()));
    impl->slots = std::make_unique<Slot[]>(impl->slotCount);
  }
  impl_ = std::move(impl);
}

// Compiles impl.text and evaluates it once at the origin, which is where
// muParser reports syntax errors and unknown names; sets what the text uses.
// Returns the value at the origin.
double Expression::compile(Impl& impl, const std::string& file, int line) {
  try {
    Evaluator probe(impl.text, impl.allowT);
    const double origin = probe.parser.Eval();
    if (probe.parser.GetNumResults() > 1)
      throw InputError(file, line, "expression " + quotedToken(impl.text) + " gives " +
                                       std::to_string(probe.parser.GetNumResults()) +
                                       " comma-separated values; one is expected");
    for (const auto& used : probe.parser.GetUsedVar()) {
      const std::string& name = used.first;
      if (name == "x" || name == "y" || name == "z") impl.usesSpace = true;
      if (name == "t") impl.usesTime = true;
      if (name == "T") impl.usesTemperature = true;
    }
    return origin;
  } catch (const mu::ParserError& error) {
    reportParseError(error, impl.text, file, line, impl.allowT);
  }
}

Expression::~Expression() = default;
Expression::Expression(const Expression&) = default;
Expression& Expression::operator=(const Expression&) = default;
Expression::Expression(Expression&&) noexcept = default;
Expression& Expression::operator=(Expression&&) noexcept = default;

double Expression::operator()(double x, double y, double z, double t, double T) const {
  if (impl_->constant()) return impl_->value;
  return impl_->eval(x, y, z, t, T);
}

// Fourth-order central difference, exact for polynomials in T up to degree
// four (T^4 of radiation among them) apart from rounding. The step, 2^-8 of
// |T| (of 1 near 0) rounded to a power of two, balances truncation against
// cancellation. With a table the step is 2^-20 of |T|, so that the four
// points lie in one piece of the table (where the difference is exact)
// except within that distance of a point.
double Expression::derivativeT(double x, double y, double z, double t, double T) const {
  if (!impl_->usesTemperature) return 0.0;
  const int shift = impl_->usesTable ? 20 : 8;
  const double h = std::ldexp(1.0, std::ilogb(std::max(1.0, std::fabs(T))) - shift);
  const double f1 = impl_->eval(x, y, z, t, T + h) - impl_->eval(x, y, z, t, T - h);
  const double f2 = impl_->eval(x, y, z, t, T + 2 * h) - impl_->eval(x, y, z, t, T - 2 * h);
  return (8.0 * f1 - f2) / (12.0 * h);
}

bool Expression::isConstant() const { return impl_->constant(); }
bool Expression::dependsOnTime() const { return impl_->usesTime; }
bool Expression::dependsOnTemperature() const { return impl_->usesTemperature; }
const std::string& Expression::text() const { return impl_->text; }

}  // namespace thermal
