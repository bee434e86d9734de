#include "mesh/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/Error.h"

namespace thermal {

namespace {

// Closes the descriptor when the constructor leaves, mapped or not.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

[[noreturn]] void failSystem(const std::string& path, const char* what) {
  throw InputError(path, 0, std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

MappedFile::MappedFile(const std::string& path) {
  const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) failSystem(path, "cannot open the mesh file");
  struct stat info;
  if (::fstat(file.fd, &info) != 0) failSystem(path, "cannot read the mesh file");
  if (!S_ISREG(info.st_mode)) throw InputError(path, 0, "the mesh file is not a regular file");
  size_ = static_cast<std::size_t>(info.st_size);
  if (size_ == 0) return;
  void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, file.fd, 0);
  if (p == MAP_FAILED) failSystem(path, "cannot map the mesh file");
  ::madvise(p, size_, MADV_WILLNEED);
  data_ = static_cast<const char*>(p);
}

MappedFile::~MappedFile() {
  if (data_) ::munmap(const_cast<char*>(data_), size_);
}

}  // namespace thermal
