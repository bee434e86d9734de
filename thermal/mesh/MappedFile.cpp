#include "mesh/MappedFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/Error.h"
#include "core/Interruption.h"

namespace thermal {

namespace {

// Closes the descriptor when the constructor leaves early.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    const int kept = fd;
    fd = -1;
    return kept;
  }
};

[[noreturn]] void failSystem(const std::string& path, const char* what) {
  throw InputError(path, 0, std::string(what) + ": " + std::strerror(errno));
}

const char* const kShrankText =
    "the file shrank while it was read (another program truncated or rewrote it); run again once it is complete";

// The mappings the SIGBUS handler knows: fixed slots with the message to
// give, so that the handler needs only async-signal-safe calls.
struct Watched {
  std::atomic<const char*> begin{nullptr};
  std::size_t size = 0;
  char message[PATH_MAX + 160];
  std::size_t length = 0;
};
constexpr int kWatchSlots = 8;
Watched watched[kWatchSlots];

// The handler is installed while any mapping is watched.
std::mutex installing;
int watchers = 0;
struct sigaction previous;

void onBusError(int, siginfo_t* info, void*) {
  const char* at = static_cast<const char*>(info->si_addr);
  for (Watched& w : watched) {
    const char* begin = w.begin.load(std::memory_order_acquire);
    if (!begin || at < begin || at >= begin + w.size) continue;
    // the first faulting thread speaks; the others wait for the end
    static std::atomic<int> ending{0};
    if (ending.exchange(1) != 0)
      while (true) ::pause();
    for (interruption::PendingFile& f : interruption::pendingFiles)
      if (f.state.load(std::memory_order_acquire) == 2) ::unlink(f.path);
    const ssize_t ignored = ::write(STDERR_FILENO, w.message, w.length);
    (void)ignored;
    ::_exit(EXIT_SYSTEM);
  }
  // not a mapped file's fault: the default action when the access repeats
  ::signal(SIGBUS, SIG_DFL);
}

int watch(const char* begin, std::size_t size, const std::string& path) {
  const std::lock_guard<std::mutex> hold(installing);
  int slot = -1;
  for (int k = 0; k < kWatchSlots && slot < 0; ++k)
    if (!watched[k].begin.load()) slot = k;
  if (slot < 0) return -1;
  Watched& w = watched[slot];
  const int n = std::snprintf(w.message, sizeof w.message,
                              "thermal: %s: %s\n", path.c_str(), kShrankText);
  w.length = n > 0 ? std::min(static_cast<std::size_t>(n), sizeof w.message - 1) : 0;
  w.size = size;
  w.begin.store(begin, std::memory_order_release);
  if (watchers++ == 0) {
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGBUS, &action, &previous);
  }
  return slot;
}

void unwatch(int slot) {
  if (slot < 0) return;
  const std::lock_guard<std::mutex> hold(installing);
  watched[slot].begin.store(nullptr, std::memory_order_release);
  if (--watchers == 0) sigaction(SIGBUS, &previous, nullptr);
}

}  // namespace

MappedFile::MappedFile(const std::string& path) : path_(path) {
  Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) failSystem(path, "cannot open the mesh file");
  struct stat info;
  if (::fstat(file.fd, &info) != 0) failSystem(path, "cannot read the mesh file");
  if (!S_ISREG(info.st_mode)) throw InputError(path, 0, "the mesh file is not a regular file");
  size_ = static_cast<std::size_t>(info.st_size);
  if (size_ == 0) {
    fd_ = file.release();
    return;
  }
  void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, file.fd, 0);
  if (p == MAP_FAILED && errno == ENOMEM) {
    char mib[32];
    std::snprintf(mib, sizeof mib, "%.1f", size_ / 1048576.0);
    throw SystemError(path, std::string("out of memory while reading the mesh: no room to map its ") + mib +
                                " MiB");
  }
  if (p == MAP_FAILED) failSystem(path, "cannot map the mesh file");
  data_ = static_cast<const char*>(p);
  fd_ = file.release();  // kept for throwIfShrunk
  watchSlot_ = watch(data_, size_, path);
  ::madvise(p, size_, MADV_WILLNEED);
}

MappedFile::~MappedFile() {
  unwatch(watchSlot_);
  if (data_) ::munmap(const_cast<char*>(data_), size_);
  if (fd_ >= 0) ::close(fd_);
}

void MappedFile::throwIfShrunk() const {
  struct stat info;
  if (fd_ >= 0 && ::fstat(fd_, &info) == 0 && static_cast<std::size_t>(info.st_size) < size_)
    throw SystemError(path_, kShrankText);
}

}  // namespace thermal
