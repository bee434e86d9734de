#pragma once
// Errors of the full solver and the exit statuses they map to.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace thermal {

enum ExitStatus : int {
  EXIT_DONE = 0,
  EXIT_BAD_INPUT = 1,
  EXIT_USAGE = 2,
  EXIT_NOT_CONVERGED = 3,
};

// Bad input: a mesh or model file, or an option value. what() is the whole
// message without the program name: "FILE:LINE: text", "FILE: text" when no
// line applies, or just "text" when no file does.
class InputError : public std::runtime_error {
public:
  InputError(const std::string& file, std::int64_t line, const std::string& text)
      : std::runtime_error(compose(file, line, text)), file_(file), line_(line) {}
  explicit InputError(const std::string& text) : InputError("", 0, text) {}

  const std::string& file() const { return file_; }
  std::int64_t line() const { return line_; }

private:
  static std::string compose(const std::string& file, std::int64_t line, const std::string& text) {
    if (file.empty()) return text;
    if (line <= 0) return file + ": " + text;
    return file + ":" + std::to_string(line) + ": " + text;
  }
  std::string file_;
  std::int64_t line_;
};

// A linear or nonlinear solve that did not reach its tolerance or broke down.
class SolveError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

}  // namespace thermal
