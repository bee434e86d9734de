#pragma once
// A result file that never shows a part of itself under its name: it is
// written under a temporary name in the same folder (PATH.tmp) and renamed
// into place once complete, so that a reader, or a run stopped at any
// point, finds the old file or the new one. Every write() hands its bytes
// to the system at once.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace thermal {

// A run of bytes to write, owned by the caller.
struct ByteSpan {
  const void* data;
  std::size_t size;
};

class OutputFile {
public:
  // Creates PATH.tmp, or truncates it. Throws InputError when the folder
  // cannot take it, SystemError when the disk is full.
  explicit OutputFile(std::string path);
  // Removes the temporary file unless it was published.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Throws SystemError, naming the file and the bytes that did not fit,
  // when the disk is full; the file is then never published.
  void write(std::string_view text);
  // Writes the spans in order with as few system calls as the system allows.
  void write(const std::vector<ByteSpan>& spans);
  void write(const std::vector<std::string>& texts);

  // Renames the temporary file to path; later writes append to it there
  // (each one whole, by one system call for a short text). Nothing happens
  // after a failed write or a second call.
  void publish();
  // Publishes and closes; throws if the system reports a failed write on
  // close.
  void close();

  const std::string& path() const { return path_; }
  bool published() const { return published_; }
  bool failed() const { return failed_; }

private:
  [[noreturn]] void fail(const char* what, std::size_t unwritten = 0);
  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  std::size_t size_ = 0;  // bytes in the file
  int pendingSlot_ = -1;  // core/Interruption.h
  bool published_ = false;
  bool failed_ = false;
};

// Replaces path by a file holding content, whole (see OutputFile).
void replaceFile(const std::string& path, std::string_view content);

}  // namespace thermal
