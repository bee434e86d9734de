#pragma once
// A file mapped read-only into memory for the lifetime of the object.

#include <cstddef>
#include <string>

namespace thermal {

class MappedFile {
public:
  // Throws InputError when the file cannot be opened or mapped.
  explicit MappedFile(const std::string& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }

private:
  const char* data_ = nullptr;  // null for an empty file
  std::size_t size_ = 0;
};

}  // namespace thermal
