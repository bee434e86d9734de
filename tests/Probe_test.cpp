/*
 * Runs the probe executable through a shell, collects its standard output and requires a normal
 * exit with status 0 and one exact line.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

TEST(PenaltyProbe, PrintsTheRoundOffOfThePenaltyDifference) {
  FILE* p = popen("'" PENALTY_PROBE_EXE "'", "r");
  ASSERT_NE(nullptr, p);
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  const int raw = pclose(p);
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(0, WEXITSTATUS(raw));
  EXPECT_EQ("9.99979e+20\n", out);
}
