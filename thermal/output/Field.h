#pragma once
// A named array of values per node or per cell, as the writers take it.

#include <string>

namespace thermal {

struct Field {
  std::string name;               // array name in the file, e.g. "temperature"
  int components = 1;             // values per node or cell: 1 (scalar) or 3 (vector)
  const double* values = nullptr; // components * count values, entity by entity
};

}  // namespace thermal
