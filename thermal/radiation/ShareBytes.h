#pragma once
// A cavity's share as bytes between processes: lists of plain values, each
// its length (8 bytes) and then its values, read back with every length
// checked against the bytes that arrived.

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/Error.h"

namespace thermal {

template <class T>
void appendList(const std::vector<T>& v, std::vector<char>& out) {
  const std::uint64_t n = v.size();
  out.insert(out.end(), reinterpret_cast<const char*>(&n), reinterpret_cast<const char*>(&n) + sizeof n);
  out.insert(out.end(), reinterpret_cast<const char*>(v.data()), reinterpret_cast<const char*>(v.data() + v.size()));
}

// The next list at `at` (moved past it); InputError when it runs past end.
template <class T>
std::vector<T> readList(const char*& at, const char* end) {
  std::uint64_t n = 0;
  if (static_cast<std::size_t>(end - at) < sizeof n) throw InputError("a cavity's share arrived cut short");
  std::memcpy(&n, at, sizeof n);
  at += sizeof n;
  if (n > static_cast<std::uint64_t>(end - at) / sizeof(T)) throw InputError("a cavity's share arrived cut short");
  std::vector<T> v(static_cast<std::size_t>(n));
  if (n > 0) std::memcpy(v.data(), at, n * sizeof(T));
  at += n * sizeof(T);
  return v;
}

}  // namespace thermal
