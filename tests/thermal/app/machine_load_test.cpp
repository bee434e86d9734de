// The default thread count: procs_running read from /proc/stat's text and
// the idle cores worked out from it.
#include <gtest/gtest.h>
#include <sched.h>

#include <string>
#include <vector>

#include "app/MachineLoad.h"
#include "thermal_test_util.h"

namespace {

using thermal::loadOf;
using thermal::MachineLoad;
using thermal::runningTasks;

TEST(MachineLoad, ProcsRunningIsReadFromTheStatText) {
  const std::string head = "cpu  1 2 3 4\ncpu0 1 2 3 4\nintr 12 0 0\nctxt 99\n";
  struct Case {
    std::string text;
    int running;
  };
  const std::vector<Case> cases = {
      {head + "procs_running 9\nprocs_blocked 0\n", 9},
      {head + "procs_running 1", 1},
      {head + "procs_blocked 3\n", -1},         // absent
      {head + "procs_running x\n", -1},         // no number
      {"procs_running 5\n", -1},                // only as a line after the cpu lines
      {head + "xprocs_running 4\n", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(runningTasks(c.text), c.running) << c.text;
}

TEST(MachineLoad, IdleCoresAreTheAllowedLessTheOthersRunning) {
  struct Case {
    const char* what;
    int allowed, online;
    std::vector<int> samples;
    int busy, idle;
  };
  const std::vector<Case> cases = {
      {"an idle machine (this thread runs)", 15, 15, {1, 1, 2, 1, 1}, 0, 15},
      {"7 of 15 busy, a short job in one sample", 15, 15, {8, 8, 12, 8, 7}, 7, 8},
      {"more running than cores", 15, 15, {80, 95, 70, 88, 91}, 15, 1},
      {"4 of 16 cores allowed, 8 others over all 16", 4, 16, {9, 9, 9, 9, 9}, 2, 2},
      {"no sample read", 8, 8, {-1, -1, -1}, 0, 8},
      {"some samples read", 8, 8, {-1, 4, -1}, 3, 5},
      {"one core", 1, 1, {3, 3, 3}, 1, 1},
  };
  for (const Case& c : cases) {
    const MachineLoad load = loadOf(c.allowed, c.online, c.samples);
    EXPECT_EQ(load.allowed, c.allowed) << c.what;
    EXPECT_EQ(load.busy, c.busy) << c.what;
    EXPECT_EQ(load.idle(), c.idle) << c.what;
  }
}

TEST(MachineLoad, NowCountsTheCoresThisProcessMayUse) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  const MachineLoad load = thermal::machineLoadNow();
  EXPECT_EQ(load.allowed, CPU_COUNT(&set));
  EXPECT_GE(load.busy, 0);
  EXPECT_GE(load.idle(), 1);
  EXPECT_LE(load.idle(), load.allowed);
}

// A run held to one core (a child inherits the mask, as under taskset):
// -t 3 says its threads take turns and what limits them; -t 1 says nothing.
TEST(MachineLoad, ThreadsAboveTheCoresAllowedAreSaidToTakeTurns) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  const thermal_test::TempDir dir;
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const auto three = thermal_test::runThermal(dir.path(), "-t 3 -o three " EXAMPLES_DIR "/heated-plate/plate.msh -m "
                                                          EXAMPLES_DIR "/heated-plate/model.txt");
  const auto single = thermal_test::runThermal(dir.path(), "-t 1 -o one " EXAMPLES_DIR "/heated-plate/plate.msh -m "
                                                           EXAMPLES_DIR "/heated-plate/model.txt");
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  ASSERT_EQ(three.status, 0) << three.err;
  EXPECT_NE(three.err.find("3 threads on the 1 core this process may run on take turns (taskset"), std::string::npos)
      << three.err;
  ASSERT_EQ(single.status, 0) << single.err;
  EXPECT_EQ(single.err.find("take turns"), std::string::npos) << single.err;
}

}  // namespace
