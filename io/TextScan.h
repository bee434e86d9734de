#ifndef TEXTSCAN_H
#define TEXTSCAN_H

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "InputError.h"

// Scanning of line-oriented text input: a whole file read once, its lines
// with their numbers, tokens split at a delimiter, integers and reals read
// as strtol and strtod read them. Errors are InputError with file and line.
namespace textscan {

// Limits of a line.
const int MAX_CHARS_PER_LINE = 512;  // a line holds at most 511 characters
const int MAX_TOKENS_PER_LINE = 20;  // tokens beyond the 20th are ignored
const char DELIMITER = ' ';          // the only token separator

// The bytes of a whole file, read once: a regular file is mapped into
// memory, anything else (a pipe, say) is read into a string. ok() is false
// when the file cannot be opened or read, or is a directory.
class FileText {
public:
  explicit FileText(const char* path);
  ~FileText();
  FileText(const FileText&) = delete;
  FileText& operator=(const FileText&) = delete;

  bool ok() const { return ok_; }
  const char* data() const { return map_ ? static_cast<const char*>(map_) : copy_.data(); }
  std::size_t size() const { return size_; }

private:
  int fd_ = -1;
  void* map_ = nullptr;
  std::string copy_;
  std::size_t size_ = 0;
  bool ok_ = false;
};

// Walks the lines of a text held in memory. The newline and a carriage
// return right before it are not part of the line. file names the text in
// errors and must outlive the reader.
class LineReader {
public:
  // lineBefore: the number of the line before begin (0 at the start of a file).
  LineReader(const std::string& file, const char* begin, const char* end, long lineBefore = 0)
      : file_(file), pos_(begin), end_(end), number_(lineBefore) {}

  // Sets line to the next line; false at the end of the text. Throws on a
  // line longer than MAX_CHARS_PER_LINE - 1 characters.
  bool next(std::string_view& line) {
    if (pos_ == end_) return false;
    const char* newline = static_cast<const char*>(std::memchr(pos_, '\n', end_ - pos_));
    const char* stop = newline ? newline : end_;
    if (stop > pos_ && stop[-1] == '\r') --stop;
    ++number_;
    if (stop - pos_ >= MAX_CHARS_PER_LINE)
      throw InputError(file_, lineNumber(), "line is longer than 511 characters");
    line = std::string_view(pos_, stop - pos_);
    pos_ = newline ? newline + 1 : end_;
    return true;
  }

  int lineNumber() const { return static_cast<int>(number_); }
  long count() const { return number_; }
  const char* position() const { return pos_; }  // start of the next line
  const std::string& file() const { return file_; }

private:
  const std::string& file_;
  const char* pos_;
  const char* end_;
  long number_;  // number of the line last returned
};

// Splits a line at runs of DELIMITER, as strtok does, into at most
// maxTokens (at most MAX_TOKENS_PER_LINE) tokens. Returns the number of tokens.
inline int splitTokens(std::string_view line, std::string_view* tokens,
                       int maxTokens = MAX_TOKENS_PER_LINE) {
  const char* p = line.data();
  const std::size_t len = line.size();
  std::size_t i = 0;
  int n = 0;
  while (n < maxTokens) {
    while (i < len && p[i] == DELIMITER) ++i;
    if (i == len) break;
    const std::size_t start = i;
    while (i < len && p[i] != DELIMITER) ++i;
    tokens[n++] = std::string_view(p + start, i - start);
  }
  return n;
}

// First token of a line, or an empty view.
inline std::string_view firstToken(std::string_view line) {
  const std::size_t start = line.find_first_not_of(DELIMITER);
  if (start == std::string_view::npos) return std::string_view();
  return line.substr(start, line.find(DELIMITER, start) - start);
}

// The token in single quotes, for messages.
inline std::string quoted(std::string_view token) { return "'" + std::string(token) + "'"; }

// toInt for the forms beyond plain digits: leading white space, a sign,
// more than nine digits.
bool toIntFull(std::string_view token, int& value);

// An integer in the form strtol reads in base 10, filling the whole token
// and within the range of int. Plain tokens of up to nine digits (which
// cannot overflow) are converted here; the rest by toIntFull.
inline bool toInt(std::string_view token, int& value) {
  if (token.empty() || token.size() > 9) return toIntFull(token, value);
  int v = 0;
  for (const char c : token) {
    if (c < '0' || c > '9') return toIntFull(token, value);
    v = 10 * v + (c - '0');
  }
  value = v;
  return true;
}

// A finite real in the form strtod reads, filling the whole token, with the
// value strtod gives. from_chars reads the plain decimal forms (correctly
// rounded, as strtod); the others (leading white space or '+', hexadecimal,
// out of range) go through strtod itself.
bool toReal(std::string_view token, double& value);

}  // namespace textscan

#endif
