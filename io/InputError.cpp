/*
 * Composes the what() text once, at construction, and keeps file, line and message as separate
 * fields for handlers that need the parts.
 */
#include "InputError.h"

namespace {

std::string locate(const std::string& file, int line, const std::string& message) {
  if (line > 0) return file + ":" + std::to_string(line) + ": " + message;
  return file + ": " + message;
}

}  // namespace

InputError::InputError(const std::string& file_, int line_, const std::string& message_)
    : std::runtime_error(locate(file_, line_, message_)),
      file(file_), line(line_), message(message_) {}
