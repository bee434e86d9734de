/*
 * Loads a file's bytes by mapping or by reading, and converts tokens that need more than the
 * header's quick path. Both converters demand that the whole token is used, so "12x" fails.
 */
#include "TextScan.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace textscan {

namespace {

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

FileText::FileText(const char* path) {
  fd_ = open(path, O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return;
  struct stat info;
  if (fstat(fd_, &info) != 0 || S_ISDIR(info.st_mode)) return;
  // mmap rejects a length of zero, so an empty file takes the read loop below, as does a failed
  // mapping.
  if (S_ISREG(info.st_mode) && info.st_size > 0) {
    void* map = mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ,
                     MAP_PRIVATE | MAP_POPULATE, fd_, 0);
    if (map != MAP_FAILED) {
      map_ = map;
      size_ = static_cast<std::size_t>(info.st_size);
      ok_ = true;
      return;
    }
  }
  char chunk[1 << 16];
  ssize_t got;
  while ((got = read(fd_, chunk, sizeof chunk)) > 0) copy_.append(chunk, static_cast<std::size_t>(got));
  // read returns 0 at the end and -1 on an error, so a partly read file is not ok.
  ok_ = got == 0;
  size_ = copy_.size();
}

FileText::~FileText() {
  if (map_) munmap(map_, size_);
  if (fd_ >= 0) close(fd_);
}

bool toIntFull(std::string_view token, int& value) {
  const char* b = token.data();
  const char* const e = b + token.size();
  while (b < e && isSpace(*b)) ++b;
  // from_chars takes '-' but not '+'. Requiring a digit after the plus rejects "+-5".
  if (b < e && *b == '+') {
    ++b;
    if (b == e || !isDigit(*b)) return false;
  }
  const std::from_chars_result r = std::from_chars(b, e, value);
  return r.ec == std::errc() && r.ptr == e;
}

bool toReal(std::string_view token, double& value) {
  const char* const b = token.data();
  const char* const e = b + token.size();
  const std::from_chars_result r = std::from_chars(b, e, value);
  // from_chars also accepts "inf" and "nan", which isfinite turns away.
  if (r.ec == std::errc() && r.ptr == e) return std::isfinite(value);
  char buffer[MAX_CHARS_PER_LINE];
  if (token.empty() || token.size() >= sizeof buffer) return false;
  // strtod needs a terminating null, which a view into the file text lacks.
  std::memcpy(buffer, b, token.size());
  buffer[token.size()] = '\0';
  char* stop = nullptr;
  value = std::strtod(buffer, &stop);
  return stop == buffer + token.size() && std::isfinite(value);
}

}  // namespace textscan
