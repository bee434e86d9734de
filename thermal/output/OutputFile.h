#pragma once
// A result file written by whole blocks: every write() hands its bytes to the
// system at once, so that what was written survives the program stopping.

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
  // Creates path, or truncates it. Throws InputError when it cannot.
  explicit OutputFile(std::string path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(std::string_view text);
  // Writes the spans in order with as few system calls as the system allows.
  void write(const std::vector<ByteSpan>& spans);
  void write(const std::vector<std::string>& texts);
  // Closes the file; throws if the system reports a failed write on close.
  void close();

  const std::string& path() const { return path_; }

private:
  [[noreturn]] void fail(const char* what) const;
  std::string path_;
  int fd_ = -1;
};

// Replaces path by a file holding content: writes path + ".tmp", then renames
// it over path, so that a reader sees the old or the new file, never a part.
void replaceFile(const std::string& path, std::string_view content);

}  // namespace thermal
