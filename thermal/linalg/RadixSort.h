#pragma once
// A stable least-significant-digit radix sort, threaded over fixed ranges
// of the items: a stable sort has one result, so the order never depends
// on the thread count.

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace thermal {

// Sorts items by the keyBits low bits of key(item), stably.
template <class Item, class Key>
void radixSort(std::vector<Item>& items, int keyBits, Key key) {
  const std::int64_t n = static_cast<std::int64_t>(items.size());
  if (keyBits <= 0 || n < 2) return;
  const int passes = (keyBits + 10) / 11;
  const int width = (keyBits + passes - 1) / passes;
  const std::size_t digits = std::size_t{1} << width;
  const int threads = n > 16384 ? omp_get_max_threads() : 1;
  std::vector<Item> other(items.size());
  std::vector<std::int64_t> count(digits * static_cast<std::size_t>(threads));
  for (int pass = 0, shift = 0; pass < passes; ++pass, shift += width) {
    const auto digitOf = [&](const Item& item) { return static_cast<std::size_t>((key(item) >> shift) & (digits - 1)); };
    std::fill(count.begin(), count.end(), 0);
#pragma omp parallel num_threads(threads)
    {
      const int t = omp_get_thread_num();
      const std::int64_t begin = n * t / threads, end = n * (t + 1) / threads;
      std::int64_t* c = count.data() + static_cast<std::size_t>(t) * digits;
      for (std::int64_t i = begin; i < end; ++i) ++c[digitOf(items[static_cast<std::size_t>(i)])];
#pragma omp barrier
#pragma omp single
      {
        std::int64_t at = 0;  // each range's place for each digit: digit by digit, ranges in order
        for (std::size_t d = 0; d < digits; ++d)
          for (int r = 0; r < threads; ++r) {
            std::int64_t& slot = count[static_cast<std::size_t>(r) * digits + d];
            const std::int64_t size = slot;
            slot = at;
            at += size;
          }
      }
      for (std::int64_t i = begin; i < end; ++i) {
        const Item& item = items[static_cast<std::size_t>(i)];
        other[static_cast<std::size_t>(c[digitOf(item)]++)] = item;
      }
    }
    items.swap(other);
  }
}

// The bits needed for the values 0 .. n - 1 (at least 1).
inline int bitsFor(std::int64_t n) {
  int bits = 1;
  while (bits < 62 && (std::int64_t{1} << bits) < n) ++bits;
  return bits;
}

}  // namespace thermal
