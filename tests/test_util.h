#ifndef TEST_UTIL_H
#define TEST_UTIL_H

// Helpers shared by the tests: files and scratch directories, program runs,
// captured output, test meshes, element kinds.

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "Element.h"
#include "Shape.h"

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

// A fresh directory under /tmp that is the working directory while the
// object lives; the old working directory is restored at scope end.
class WorkingDir {
public:
  WorkingDir() : old(std::filesystem::current_path()) { std::filesystem::current_path(dir.path()); }
  ~WorkingDir() {
    std::error_code ignored;
    std::filesystem::current_path(old, ignored);
  }
  WorkingDir(const WorkingDir&) = delete;
  WorkingDir& operator=(const WorkingDir&) = delete;

  const std::filesystem::path& path() const { return dir.path(); }

private:
  TempDir dir;
  std::filesystem::path old;
};

// Writes text to a new file under /tmp and returns its path; the caller
// removes it.
inline std::string writeTempMesh(const std::string& text) {
  char name[] = "/tmp/thermal_mesh_XXXXXX";
  const int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  std::ofstream(name, std::ios::binary) << text;
  return name;
}

#ifdef TEST_DATA_DIR
// A committed test mesh of tests/meshes.
inline std::string meshPath(const std::string& name) {
  return std::string(TEST_DATA_DIR) + "/meshes/" + name;
}
#endif

// Sends std::cout to a buffer while alive and counts its flushes.
class CaptureCout {
public:
  CaptureCout() : old_(std::cout.rdbuf(&buf_)) {}
  ~CaptureCout() { std::cout.rdbuf(old_); }
  CaptureCout(const CaptureCout&) = delete;
  CaptureCout& operator=(const CaptureCout&) = delete;

  std::string text() const { return buf_.str(); }
  int flushes() const { return buf_.syncs; }
  std::vector<std::string> lines() const { return splitLines(buf_.str()); }

private:
  struct CountingBuf : std::stringbuf {
    int syncs = 0;
    int sync() override {
      ++syncs;
      return std::stringbuf::sync();
    }
  };
  CountingBuf buf_;
  std::streambuf* old_;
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

typedef std::array<double, 3> Point3;

// "code 9 (TriQuad2D)": names the element kind in failure messages (kinds
// without a classic class by their label).
inline std::string kindLabel(const ElementKind& kind) {
  return "code " + std::to_string(kind.code) + " (" + (kind.name ? kind.name : kind.label) + ")";
}

// A few generic points inside the reference domain.
inline std::vector<Point3> interiorPoints(RefDomain domain) {
  switch (domain) {
    case RefDomain::Point: return {{0, 0, 0}};
    case RefDomain::Line: return {{-0.73, 0, 0}, {0.11, 0, 0}, {0.58, 0, 0}};
    case RefDomain::Triangle: return {{0.2, 0.3, 0}, {0.61, 0.07, 0}, {0.05, 0.9, 0}};
    case RefDomain::Quadrilateral: return {{-0.3, 0.7, 0}, {0.45, -0.85, 0}, {0.9, 0.1, 0}};
    case RefDomain::Tetrahedron:
      return {{0.1, 0.2, 0.3}, {0.55, 0.15, 0.05}, {0.02, 0.31, 0.6}};
    case RefDomain::Hexahedron:
      return {{-0.3, 0.7, 0.2}, {0.45, -0.85, -0.6}, {0.9, 0.1, 0.95}};
    case RefDomain::Prism:
      return {{0.2, 0.3, -0.4}, {0.61, 0.07, 0.8}, {0.05, 0.9, 0.1}};
    case RefDomain::Pyramid:
      return {{0.1, -0.2, 0.3}, {-0.6, 0.25, 0.05}, {0.02, 0.04, 0.9}};
  }
  return {};
}

// Fills the first pts.size() nodes of e (node numbers 1, 2, ...).
inline void setNodes(Element& e, const std::vector<Point3>& pts) {
  for (size_t i = 0; i < pts.size(); ++i) {
    e.nodes[i] = static_cast<int>(i) + 1;
    e.xpts[i] = pts[i][0];
    e.ypts[i] = pts[i][1];
    e.zpts[i] = pts[i][2];
  }
}

}  // namespace test_util

#endif
