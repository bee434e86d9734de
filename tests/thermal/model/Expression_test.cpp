// Expressions of the model file: values, d/dT, what they depend on, errors,
// and evaluation from many OpenMP threads at once.

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "core/Error.h"
#include "model/Expression.h"

namespace thermal {
namespace {

const double PI = 3.14159265358979323846;

struct ValueCase {
  const char* text;
  bool allowT;
  double x, y, z, t, T;
  double expected;
  bool constant, time, temperature;
};

TEST(Expression, ValuesAndDependencies) {
  const ValueCase cases[] = {
      {"2.5", false, 9, 9, 9, 9, 0, 2.5, true, false, false},
      {"0.1", false, 0, 0, 0, 0, 0, 0.1, true, false, false},
      {"-2.5e1", false, 0, 0, 0, 0, 0, -25.0, true, false, false},
      {"1e3*e", false, 0, 0, 0, 0, 0, 1000.0 * std::exp(1.0), true, false, false},
      {"2*pi", false, 0, 0, 0, 0, 0, 2 * PI, true, false, false},
      {"100*sin(pi*t/40)", false, 0, 0, 0, 20, 0, 100.0, false, true, false},
      {"x+2*y-z", false, 1, 2, 3, 0, 0, 2.0, false, false, false},
      {"x>0.5?1:2", false, 0.25, 0, 0, 0, 0, 2.0, false, false, false},
      {"T^2+x", true, 1, 0, 0, 0, 3, 10.0, false, false, true},
      {"50+0.1*T*t", true, 0, 0, 0, 2, 10, 52.0, false, true, true},
      {"sqrt(abs(-16))+max(1,x)", false, 3, 0, 0, 0, 0, 7.0, false, false, false},
      // tables: linear between the points, constant beyond the ends
      {"table(T,0,10,100,30,200,20)", true, 0, 0, 0, 0, 50, 20.0, false, false, true},
      {"table(T,0,10,100,30,200,20)", true, 0, 0, 0, 0, 150, 25.0, false, false, true},
      {"table(T,0,10,100,30,200,20)", true, 0, 0, 0, 0, 100, 30.0, false, false, true},
      {"table(T,0,10,100,30,200,20)", true, 0, 0, 0, 0, -5, 10.0, false, false, true},
      {"table(T,0,10,100,30,200,20)", true, 0, 0, 0, 0, 1e6, 20.0, false, false, true},
      {"table(x,1,7)", false, 9, 0, 0, 0, 0, 7.0, false, false, false},
      {"2*table(t,0,0,10,1)^2", false, 0, 0, 0, 5, 0, 0.5, false, true, false},
      {"table(3,0,0,6,12)", false, 0, 0, 0, 0, 0, 6.0, true, false, false},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Expression e(c.text, "model.txt", 1, c.allowT);
    EXPECT_NEAR(e(c.x, c.y, c.z, c.t, c.T), c.expected, 1e-12 * std::fabs(c.expected));
    if (c.constant) {
      EXPECT_EQ(e(c.x, c.y, c.z, c.t, c.T), c.expected);  // the literal, exactly
    }
    EXPECT_EQ(e.isConstant(), c.constant);
    EXPECT_EQ(e.dependsOnTime(), c.time);
    EXPECT_EQ(e.dependsOnTemperature(), c.temperature);
    EXPECT_EQ(e.text(), c.text);
  }
  const Expression k(3.0);
  EXPECT_TRUE(k.isConstant());
  EXPECT_EQ(k(1, 2, 3, 4, 5), 3.0);
}

TEST(Expression, DerivativeWithRespectToT) {
  const struct {
    const char* text;
    double T;
    double expected;
    double tolerance;  // relative
  } cases[] = {
      {"T^4", 300.0, 4 * 300.0 * 300.0 * 300.0, 1e-12},          // exact for degree four
      {"5.67e-8*(T^4-290^4)", 1200.0, 4 * 5.67e-8 * 1200.0 * 1200.0 * 1200.0, 1e-12},
      {"exp(T/100)", 50.0, std::exp(0.5) / 100.0, 1e-9},
      {"sin(T)", 0.0, 1.0, 1e-9},
      {"20+0.05*T", -40.0, 0.05, 1e-11},
      {"3*x", 300.0, 0.0, 0.0},
      // a table's slope inside a piece, also next to its points
      {"table(T,0,10,100,30,200,20)", 50.0, 0.2, 1e-9},
      {"table(T,0,10,100,30,200,20)", 100.001, -0.1, 1e-9},
      {"table(T,0,10,100,30,200,20)", 99.999, 0.2, 1e-9},
      {"table(T,0,10,100,30,200,20)", 500.0, 0.0, 0.0},
      {"table(T,0,10,100,30)^2", 50.0, 2 * 20.0 * 0.2, 1e-9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Expression e(c.text, "model.txt", 1, true);
    EXPECT_NEAR(e.derivativeT(0.5, 0, 0, 0, c.T), c.expected, c.tolerance * std::fabs(c.expected));
  }
  EXPECT_EQ(Expression(7.0).derivativeT(0, 0, 0, 0, 300), 0.0);
}

TEST(Expression, ErrorNamesFileLineAndPosition) {
  std::string tooLong = "1";
  while (tooLong.size() <= 20000) tooLong += "+1";  // past muParser's limit
  const struct {
    std::string text;
    bool allowT;
    const char* fragment;
  } cases[] = {
      {"1+*2", false, "model.txt:7: expression '1+*2': Unexpected operator \"*\" found at character 3"},
      {"2*q", false, "unknown name 'q' at character 3; the variables are x, y, z, t, the constants pi and e"},
      {"2*q", true, "the variables are x, y, z, t, T,"},
      {"x*T", false, "T (temperature) cannot be used here at character 3"},
      {"1e400", false, "'1e400' at character 1 is not a number"},
      {"1/0", false, "evaluates to inf; a finite value is needed"},
      {"1,2", false, "gives 2 comma-separated values; one is expected"},
      {"sin(x", false, "expression 'sin(x': Missing parenthesis at the end"},
      {"", false, "model.txt:7: empty value"},
      {tooLong, false, "...': Expression too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    try {
      Expression(c.text, "model.txt", 7, c.allowT);
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
      EXPECT_EQ(e.line(), 7);
    }
  }
}

// The values of several expressions over a grid of points, from a loop with
// the given thread count.
std::vector<double> evaluateGrid(const std::vector<Expression>& list, int threads) {
  const int n = 4000;
  std::vector<double> out(static_cast<std::size_t>(n) * list.size() * 2);
#pragma omp parallel for num_threads(threads) schedule(dynamic, 7)
  for (int i = 0; i < n; ++i) {
    const double x = 0.001 * i, y = 1.0 - x, z = 0.5 * x, t = 0.01 * i, T = 250.0 + 0.1 * i;
    for (std::size_t k = 0; k < list.size(); ++k) {
      out[(i * list.size() + k) * 2] = list[k](x, y, z, t, T);
      out[(i * list.size() + k) * 2 + 1] = list[k].derivativeT(x, y, z, t, T);
    }
  }
  return out;
}

TEST(Expression, ManyThreadsGiveTheSerialValues) {
  const std::vector<Expression> list = {
      Expression("100*sin(pi*t/40)+x*y", "m", 1, false),
      Expression("20+0.05*T+z^2", "m", 2, true),
      Expression("5.67e-8*0.8*(T^4-300^4)", "m", 3, true),
      Expression("x<0.5?exp(-t):cos(y)", "m", 4, false),
      Expression(2.0),
  };
  const std::vector<double> serial = evaluateGrid(list, 1);
  // More threads than the per-thread table holds: the extra ones share one
  // evaluator under a lock.
  for (const int threads : {2, 8, omp_get_num_procs() * 2 + 3}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(evaluateGrid(list, threads), serial);
  }
  // Copies share the compiled form, also when used at once.
  const std::vector<Expression> copies = list;
  EXPECT_EQ(evaluateGrid(copies, 8), serial);
}

TEST(Expression, NestedParallelRegionsGiveTheSerialValues) {
  const Expression e("x*x+sin(t)*T", "m", 1, true);
  const int outer = 4, inner = 4, n = 4000;
  std::vector<double> serial(outer * inner * n), nested(outer * inner * n);
  for (std::size_t i = 0; i < serial.size(); ++i) serial[i] = e(0.001 * i, 0, 0, 0.002 * i, 300);
  const int levels = omp_get_max_active_levels();
  omp_set_max_active_levels(2);
#pragma omp parallel for num_threads(outer)
  for (int a = 0; a < outer; ++a) {
#pragma omp parallel for num_threads(inner)
    for (int b = 0; b < inner; ++b)
      for (int k = 0; k < n; ++k) {
        const std::size_t i = (static_cast<std::size_t>(a) * inner + b) * n + k;
        nested[i] = e(0.001 * i, 0, 0, 0.002 * i, 300);
      }
  }
  omp_set_max_active_levels(levels);
  EXPECT_EQ(nested, serial);
}

}  // namespace
}  // namespace thermal
