#pragma once
// Text pieces of the result files. Numbers take the shortest form that reads
// back to the same double, so that text files are deterministic and lose
// nothing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/LoopFailure.h"

namespace thermal {

// Appends the shortest round-trip form of v ("0.1", "1e-05", "300").
void appendNumber(std::string& text, double v);
void appendInteger(std::string& text, std::int64_t v);

std::string numberText(double v);

// s with & < > " replaced by XML entities, for attribute values.
std::string xmlEscaped(const std::string& s);

// s as one CSV field: quoted, with quotes doubled, when it holds a comma, a
// quote or a line break; as is otherwise.
std::string csvField(const std::string& s);

// Text of items [0, n), made in fixed blocks of `block` items: each block is
// formatted by appendItem(text, i) into its own string, blocks in parallel,
// and the blocks are returned in order, so that the text does not depend on
// the thread count.
template <class AppendItem>
std::vector<std::string> formatInBlocks(std::size_t n, AppendItem appendItem,
                                        std::size_t block = 8192) {
  const std::size_t nBlocks = (n + block - 1) / block;
  std::vector<std::string> blocks(nBlocks);
  LoopFailure failure;  // the texts grow
#pragma omp parallel for schedule(dynamic, 1)
  for (std::size_t b = 0; b < nBlocks; ++b) {
    failure.run(static_cast<std::int64_t>(b), [&] {
      std::string& text = blocks[b];
      const std::size_t end = std::min(n, (b + 1) * block);
      for (std::size_t i = b * block; i < end; ++i) appendItem(text, i);
    });
  }
  failure.rethrow();
  return blocks;
}

}  // namespace thermal
