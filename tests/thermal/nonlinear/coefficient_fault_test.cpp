// Coefficients of T that leave their range only where Newton's method ends
// a solve (the converged field of a later step, or the iterate it stopped
// at): one line in the words of the t = 0 check, naming the key's line, the
// group, the point, T, the field and the time, the same for every thread
// count.
#include <string>
#include <vector>

#include "thermal_test_util.h"

namespace {

using namespace thermal_test;

// Fixed 80 on the left, 500 W/m^2 into the right, radiation on the top; the
// field starts valid everywhere and heats up.
const std::string TRANSIENT =
    "time = true\ndt = 0.1\nsteps = 10\ninitialTemp = 80\ndensity = 1\n"
    "dirichletGrps = left\ndirichletVals = 80\nheatFluxGrps = right\nheatFluxVals = 500\n"
    "radiationGrps = top\nradiationTemps = 20\n";
// The same held steady with 2000 W/m^2: the right side reaches about 200.
const std::string STEADY =
    "time = false\ndirichletGrps = left\ndirichletVals = 80\nheatFluxGrps = right\nheatFluxVals = 2000\n"
    "radiationGrps = top\nradiationTemps = 20\n";

// A model, its status and what its one line holds.
struct FaultCase {
  std::string model;
  int status;
  std::vector<std::string> holds;
};

// At the converged field: bad input. Where Newton's method stopped (k <= 0
// makes the step ill-posed, a NaN the residual): the failed solve, its
// line naming the fault at the last iterate.
TEST(CoefficientsOfT, ACoefficientLeavingItsRangeDuringTheSolveIsNamed) {
  const TempDir dir;
  makeMesh(dir.path(), "verification/square.geo", "-2 -setnumber h 0.1", "mesh.msh");
  const FaultCase cases[] = {
      {STEADY + "radiationEmissivity = \"0.5+(T>81)\"\nconductivity = 16\n", 1,
       {"thermal: model.txt:8: radiationEmissivity: '0.5+(T>81)' of group top is 1.5 at (",
        ", t = 0, T = 199.7", " (the converged field of the steady solve); it must lie in (0, 1]"}},
      {TRANSIENT + "radiationEmissivity = \"0.5+(T>85)\"\ncapacity = 100\nconductivity = 16\n", 1,
       {"thermal: model.txt:12: radiationEmissivity: '0.5+(T>85)' of group top is 1.5 at (",
        ", t = 0.2, T = 85.56", " (the converged field of time step 2); it must lie in (0, 1]"}},
      {TRANSIENT + "radiationEmissivity = 0.5\ncapacity = 100\nconductivity = \"3*(90-T)\"\n", 3,
       {"thermal: time step 5 (t = 0.5): Newton's method stopped",
        "; there model.txt:14: conductivity: '3*(90-T)' of group all is -",
        "(Newton's last iterate of time step 5); it must be positive"}},
      {TRANSIENT + "radiationEmissivity = 0.5\ncapacity = \"100-1.17*T\"\nconductivity = 16\n", 3,
       {"; there model.txt:13: capacity: '100-1.17*T' of group all is -", ", t = 0.1, T = 85.8",
        "(the mean of the step's start and Newton's last iterate of time step 1)"}},
      {STEADY + "radiationEmissivity = 0.5\nconductivity = \"16+0*sqrt(95-T)\"\n", 3,
       {"thermal: steady solve: Newton's method stopped", "the residual is not finite",
        "; there model.txt:9: conductivity: '16+0*sqrt(95-T)' of group all is NaN at (",
        "(Newton's last iterate of the steady solve); it must be a finite number"}},
      {TRANSIENT + "radiationEmissivity = 0.5\ncapacity = 100\nconductivity = \"16+0*sqrt(88-T)\"\n", 3,
       {"; there model.txt:14: conductivity: '16+0*sqrt(88-T)' of group all is NaN at (", ", t = 0.4, T = 88.2",
        "(Newton's last iterate of time step 4); it must be a finite number"}},
  };
  for (const FaultCase& c : cases) {
    writeText(dir.path(), "model.txt", c.model);
    const ProgramRun one = runThermal(dir.path(), "-q -t 1 -o one mesh.msh");
    EXPECT_EQ(one.status, c.status) << c.model << one.err;
    EXPECT_EQ(test_util::splitLines(one.err).size(), 1u) << one.err;
    for (const std::string& part : c.holds) EXPECT_NE(one.err.find(part), std::string::npos) << part << "\n" << one.err;
    const ProgramRun four = runThermal(dir.path(), "-q -t 4 -o four mesh.msh");
    EXPECT_EQ(four.status, c.status) << four.err;
    EXPECT_EQ(four.err, one.err);
  }
}

}  // namespace
