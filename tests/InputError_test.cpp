/*
 * Checks that InputError puts file and line before its text, leaves the line out when it is 0, and
 * keeps the bare message separately.
 */
#include <gtest/gtest.h>

#include "InputError.h"

TEST(InputError, NamesFileAndLine) {
  const struct {
    int line;
    const char* expected;
  } cases[] = {
      {57, "mesh.msh:57: element 12 refers to node 9999"},
      {0, "mesh.msh: element 12 refers to node 9999"},
  };
  for (const auto& c : cases) {
    InputError e("mesh.msh", c.line, "element 12 refers to node 9999");
    EXPECT_STREQ(c.expected, e.what()) << "line " << c.line;
    EXPECT_EQ("element 12 refers to node 9999", e.message);
  }
}
