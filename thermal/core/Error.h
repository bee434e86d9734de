#pragma once
// Errors of the full solver and the exit statuses they map to.

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

namespace thermal {

enum ExitStatus : int {
  EXIT_DONE = 0,
  EXIT_BAD_INPUT = 1,
  EXIT_USAGE = 2,
  EXIT_NOT_CONVERGED = 3,
  EXIT_SYSTEM = 4,  // out of memory, a full disk, an input that changed while read, a signal
};

// "FILE:LINE: text", "FILE: text" when no line applies, or "text" when no
// file does.
inline std::string fileMessage(const std::string& file, std::int64_t line, const std::string& text) {
  if (file.empty()) return text;
  if (line <= 0) return file + ": " + text;
  return file + ":" + std::to_string(line) + ": " + text;
}

// Bad input: a mesh or model file, or an option value. what() is the whole
// message without the program name: "FILE:LINE: text", "FILE: text" when no
// line applies, or just "text" when no file does.
class InputError : public std::runtime_error {
public:
  InputError(const std::string& file, std::int64_t line, const std::string& text)
      : std::runtime_error(fileMessage(file, line, text)), file_(file), line_(line) {}
  explicit InputError(const std::string& text) : InputError("", 0, text) {}

  const std::string& file() const { return file_; }
  std::int64_t line() const { return line_; }

private:
  std::string file_;
  std::int64_t line_;
};

// A linear or nonlinear solve that did not reach its tolerance or broke down.
class SolveError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The system failed the run, not its input: a full disk, an input file that
// vanished or shrank while it was read. what() as for InputError.
class SystemError : public std::runtime_error {
public:
  SystemError(const std::string& file, const std::string& text) : std::runtime_error(fileMessage(file, 0, text)) {}
};

// An allocation of `bytes` that the system refused (thrown by the program's
// operator new; a plain std::bad_alloc elsewhere).
class OutOfMemory : public std::bad_alloc {
public:
  explicit OutOfMemory(std::size_t bytes) : bytes_(bytes) {}
  const char* what() const noexcept override { return "out of memory"; }
  std::size_t bytes() const { return bytes_; }

private:
  std::size_t bytes_;
};

// A stop asked for by a signal (SIGINT, SIGTERM), thrown at a safe point of
// the run: between phases, time steps or solver iterations. where: where
// the run was and what it left, once the run has said it.
class StopRequest : public std::exception {
public:
  explicit StopRequest(int signal, std::string where = "") : signal_(signal), where_(std::move(where)) {}
  const char* what() const noexcept override { return "stopped by a signal"; }
  int signal() const { return signal_; }
  const std::string& where() const { return where_; }

private:
  int signal_;
  std::string where_;
};

}  // namespace thermal
