// Test shim (LD_PRELOAD): after thermal maps a file whose name ends in
// THERMAL_TEST_SHRINK_SUFFIX, the file is cut to half its length, as
// another program truncating the mesh while it is read would do.
#include <dlfcn.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  using Mmap = void* (*)(void*, size_t, int, int, int, off_t);
  static const Mmap real = reinterpret_cast<Mmap>(dlsym(RTLD_NEXT, "mmap"));
  void* p = real(addr, length, prot, flags, fd, offset);
  const char* suffix = std::getenv("THERMAL_TEST_SHRINK_SUFFIX");
  if (p == MAP_FAILED || fd < 0 || !suffix) return p;
  char link[64], path[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return p;
  path[n] = '\0';
  const size_t s = std::strlen(suffix), len = static_cast<size_t>(n);
  struct stat info;
  if (len >= s && std::strcmp(path + len - s, suffix) == 0 && stat(path, &info) == 0)
    if (truncate(path, info.st_size / 2) != 0) std::perror("truncate");
  return p;
}
