// The program's operator new: malloc, and on failure an OutOfMemory that
// carries the size asked for (core/Error.h), so that the one line of an
// out-of-memory failure can say how much more the run needed. Only the
// thermal program has it (not the sanitizer build, whose runtime has its
// own); elsewhere the same failure is a plain std::bad_alloc.
#include <cstdlib>
#include <new>

#include "core/Error.h"

void* operator new(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  while (true) {
    if (void* p = std::malloc(bytes)) return p;
    const std::new_handler handler = std::get_new_handler();
    if (!handler) throw thermal::OutOfMemory(bytes);
    handler();
  }
}

void* operator new[](std::size_t bytes) { return ::operator new(bytes); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
