#pragma once
// A file mapped read-only into memory for the lifetime of the object.
//
// A mapped file that another program truncates while it is read would end
// the program with SIGBUS and no word, or give zeros for the bytes past its
// new end: while a MappedFile lives, a SIGBUS inside its mapping ends the
// program with one line naming the file and exit status 4 (EXIT_SYSTEM),
// after removing the temporary files of the run (core/Interruption.h), and
// checked() turns a read of a file that shrank into a SystemError. Other
// SIGBUS faults keep their default action.

#include <cstddef>
#include <string>

#include "core/Error.h"

namespace thermal {

class MappedFile {
public:
  // Throws InputError when the file cannot be opened or mapped,
  // SystemError when there is no memory for the mapping.
  explicit MappedFile(const std::string& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }

  // What read() returns; when the file is shorter now than when it was
  // mapped, a SystemError naming it in place of read's result or error.
  template <class Read>
  auto checked(Read&& read) const {
    try {
      auto result = read();
      throwIfShrunk();
      return result;
    } catch (const SystemError&) {
      throw;
    } catch (...) {
      throwIfShrunk();
      throw;
    }
  }
  void throwIfShrunk() const;

private:
  std::string path_;
  int fd_ = -1;
  const char* data_ = nullptr;  // null for an empty file
  std::size_t size_ = 0;
  int watchSlot_ = -1;  // of the SIGBUS watch
};

}  // namespace thermal
