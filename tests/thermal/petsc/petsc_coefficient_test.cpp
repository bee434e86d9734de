// A coefficient of T that leaves its range where Newton's method ends,
// found by some ranks only: every rank ends with the same status and one
// line, as the serial run does, instead of the others waiting in a
// collective call.
#include <gtest/gtest.h>

#include <string>

#include "petsc/mpirun_util.h"

namespace {

using thermal_test::ProgramRun;
using thermal_test::TempDir;

int lineCount(const std::string& text, const std::string& start) {
  int n = 0;
  for (const std::string& l : test_util::splitLines(text)) n += l.rfind(start, 0) == 0;
  return n;
}

struct RankCase {
  const char* model;
  int status;
  const char* begins;  // how the line begins
  const char* holds;   // and what it holds
};

TEST(PetscCoefficients, AFaultSomeRanksFindEndsEveryRankWithOneLine) {
  const TempDir dir;
  thermal_test::makeMesh(dir.path(), "verification/square.geo", "-2 -setnumber h 0.1", "mesh.msh");
  const char* const base =
      "dirichletGrps = left\ndirichletVals = 80\nheatFluxGrps = right\nheatFluxVals = 2000\n"
      "radiationGrps = top\nradiationTemps = 20\nconductivity = 16\n";
  const RankCase cases[] = {
      {"time = false\nradiationEmissivity = \"0.5+(T>81)\"\n", 1,
       "thermal: model.txt:9: radiationEmissivity: '0.5+(T>81)' of group top is 1.5 at (",
       " (the converged field of the steady solve); it must lie in (0, 1]"},
      {"time = true\ndt = 0.1\nsteps = 10\ninitialTemp = 80\ndensity = 1\ncapacity = 100\nradiationEmissivity = 0.5\n"
       "sourceGrps = square\nsourceVals = \"0*sqrt(84-T)\"\n", 3,
       "thermal: time step ",
       "; there model.txt:16: sourceVals: '0*sqrt(84-T)' of group square is NaN at ("},
  };
  for (const RankCase& c : cases) {
    thermal_test::writeText(dir.path(), "model.txt", std::string(base) + c.model);
    for (const int ranks : {2, 3}) {
      const ProgramRun run = thermal_test::runPetsc(dir.path(), ranks, "-q -o run mesh.msh");
      EXPECT_EQ(run.status, c.status) << ranks << " ranks\n" << c.model << run.err;
      EXPECT_EQ(lineCount(run.err, "thermal:"), 1) << run.err;
      EXPECT_EQ(run.err.find(c.begins), 0u) << run.err;
      EXPECT_NE(run.err.find(c.holds), std::string::npos) << run.err;
    }
  }
}

}  // namespace
