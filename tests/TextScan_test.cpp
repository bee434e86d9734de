#include "TextScan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_util.h"

using namespace textscan;

TEST(TextScan, LinesDropNewlineAndCarriageReturnAndCountFromLineBefore) {
  const std::string text = "a b\r\n\nlast";
  const std::string file = "t.txt";
  LineReader lines(file, text.data(), text.data() + text.size(), 4);
  std::vector<std::string> got;
  std::string_view line;
  while (lines.next(line)) got.push_back(std::string(line) + "@" + std::to_string(lines.lineNumber()));
  EXPECT_EQ((std::vector<std::string>{"a b@5", "@6", "last@7"}), got);
}

TEST(TextScan, LineOf512CharactersIsAnErrorAtItsLine) {
  const std::string text = std::string(511, 'x') + "\n" + std::string(512, 'y') + "\n";
  const std::string file = "long.txt";
  LineReader lines(file, text.data(), text.data() + text.size());
  std::string_view line;
  ASSERT_TRUE(lines.next(line));
  EXPECT_EQ(511u, line.size());
  try {
    lines.next(line);
    FAIL() << "no error for a line of 512 characters";
  } catch (const InputError& e) {
    EXPECT_STREQ("long.txt:2: line is longer than 511 characters", e.what());
  }
}

TEST(TextScan, TokensSplitAtRunsOfSpacesOnlyUpToTheLimit) {
  std::string_view tok[MAX_TOKENS_PER_LINE];
  ASSERT_EQ(2, splitTokens("  a\tb  c ", tok));
  EXPECT_EQ("a\tb", tok[0]);
  EXPECT_EQ("c", tok[1]);
  EXPECT_EQ(0, splitTokens("    ", tok));
  std::string many;
  for (int i = 0; i < 25; ++i) many += std::to_string(i) + " ";
  EXPECT_EQ(MAX_TOKENS_PER_LINE, splitTokens(many, tok));
  EXPECT_EQ("19", tok[MAX_TOKENS_PER_LINE - 1]);
  EXPECT_EQ("x", firstToken("  x y"));
  EXPECT_EQ("", firstToken("   "));
}

// The forms strtol and strtod accept, and only those, over the whole token.
TEST(TextScan, NumbersInTheFormsOfStrtolAndStrtod) {
  const struct {
    const char* token;
    bool isInt;
    int i;
  } ints[] = {{"0", true, 0},          {"123456789", true, 123456789}, {"-17", true, -17},
              {"+5", true, 5},         {" 8", true, 8},                {"2147483647", true, 2147483647},
              {"2147483648", false, 0}, {"1.0", false, 0},            {"", false, 0},
              {"+", false, 0},         {"+-1", false, 0},              {"12a", false, 0}};
  for (const auto& c : ints) {
    int v = -1;
    EXPECT_EQ(c.isInt, toInt(c.token, v)) << "'" << c.token << "'";
    if (c.isInt) {
      EXPECT_EQ(c.i, v) << c.token;
    }
  }
  const char* reals[] = {"0.1", "-2.5e-3", "+1", " 7", "0x1p-2", "1e308", ".5", "5."};
  for (const char* token : reals) {
    double v = 0.0;
    EXPECT_TRUE(toReal(token, v)) << token;
    EXPECT_EQ(std::strtod(token, nullptr), v) << token;
  }
  for (const char* token : {"", "1e309", "nan", "inf", "0,01", "1 ", "e5"}) {
    double v = 0.0;
    EXPECT_FALSE(toReal(token, v)) << "'" << token << "'";
  }
}

// A regular file is mapped; a file that reports no size (procfs) is read.
TEST(TextScan, FileTextReadsMappedAndUnsizedFilesButNotDirectories) {
  const test_util::TempDir dir;
  const std::string path = (dir.path() / "f.txt").string();
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(nullptr, f);
  std::fputs("one\ntwo\n", f);
  std::fclose(f);
  const FileText file(path.c_str());
  ASSERT_TRUE(file.ok());
  EXPECT_EQ("one\ntwo\n", std::string(file.data(), file.size()));

  const std::string empty = (dir.path() / "empty.txt").string();
  std::fclose(std::fopen(empty.c_str(), "w"));
  const FileText none(empty.c_str());
  EXPECT_TRUE(none.ok());
  EXPECT_EQ(0u, none.size());

  const FileText unsized("/proc/self/status");
  ASSERT_TRUE(unsized.ok());
  EXPECT_EQ(0u, std::string(unsized.data(), unsized.size()).find("Name:"));

  EXPECT_FALSE(FileText(dir.path().c_str()).ok());
  EXPECT_FALSE(FileText((dir.path() / "missing").c_str()).ok());
}
