#include "app/OutputLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/Error.h"
#include "core/Interruption.h"

namespace thermal {
namespace {

[[noreturn]] void failOn(const std::string& path, const char* what) {
  const int error = errno;
  if (error == ENOSPC || error == EDQUOT) throw SystemError(path, std::string(what) + ": " + std::strerror(error));
  throw InputError(path, 0, std::string(what) + ": " + std::strerror(error) +
                                " (the output folder must exist and be writable)");
}

// The process id the holder wrote; it writes it just after taking the
// lock, so an empty file is read again for a moment.
std::string holderOf(int fd) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n > 0) {
      std::string pid(text, static_cast<std::size_t>(n));
      while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
      return pid;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return "";
}

// Whether fd is still the file at path: the run that held the lock removes
// the file before it lets the lock go, and a run that opened it before
// then holds a lock on a file no other run can see.
bool stillAt(int fd, const std::string& path) {
  struct stat held, named;
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

OutputLock::OutputLock(const std::string& base) : base_(base), path_(base + ".lock") {
  while (true) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) failOn(path_, "cannot create the lock file of the output base");
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      const std::string holder = error == EWOULDBLOCK ? holderOf(fd_) : "";
      ::close(fd_);
      fd_ = -1;
      if (error != EWOULDBLOCK) {
        errno = error;
        failOn(path_, "cannot lock the output base");
      }
      throw InputError(base_, 0, "another run (process " + (holder.empty() ? std::string("unknown") : holder) +
                                     ") is writing results under this output base; wait for it to end "
                                     "or give -o another base");
    }
    if (stillAt(fd_, path_)) break;
    ::close(fd_);
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    const int error = errno;
    ::unlink(path_.c_str());
    ::close(fd_);
    errno = error;
    failOn(path_, "cannot write the lock file of the output base");
  }
  pendingSlot_ = interruption::addPendingFile(path_);
}

OutputLock::~OutputLock() {
  interruption::removePendingFile(pendingSlot_);
  // removed while still held (see stillAt)
  ::unlink(path_.c_str());
  ::close(fd_);
}

}  // namespace thermal
