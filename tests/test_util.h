#ifndef TEST_UTIL_H
#define TEST_UTIL_H

// Helpers shared by the tests that run the programs or use scratch files.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace test_util {

// Whole content of a file; "" when it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The lines of a text, without their newline characters.
inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// A fresh directory under /tmp, removed with its content at scope end.
class TempDir {
public:
  TempDir() {
    char name[] = "/tmp/thermal_test_XXXXXX";
    const char* made = mkdtemp(name);
    if (made) dir = made;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return dir; }

private:
  std::filesystem::path dir;
};

struct ProgramRun {
  int status = -1;  // exit status, -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs "exe args" in the working directory dir; standard output and error
// are captured outside dir, so dir holds only what the program wrote.
inline ProgramRun runProgram(const std::string& exe, const std::filesystem::path& dir,
                             const std::string& args) {
  const TempDir capture;
  const std::string out = (capture.path() / "out").string();
  const std::string err = (capture.path() / "err").string();
  const std::string cmd = "cd '" + dir.string() + "' && '" + exe + "' " + args + " >'" + out +
                          "' 2>'" + err + "'";
  const int raw = std::system(cmd.c_str());
  ProgramRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = readFile(out);
  run.err = readFile(err);
  return run;
}

}  // namespace test_util

#endif
