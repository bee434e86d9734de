#include "app/OutputPaths.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "core/Error.h"

namespace thermal {
namespace {

namespace fs = std::filesystem;

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Consumes "_DIGITS" at the front of rest; false when it is not there.
bool takeNumber(std::string& rest) {
  if (rest.size() < 2 || rest[0] != '_' || !std::isdigit(static_cast<unsigned char>(rest[1]))) return false;
  std::size_t end = 1;
  while (end < rest.size() && std::isdigit(static_cast<unsigned char>(rest[end]))) ++end;
  rest.erase(0, end);
  return true;
}

// The folder a path's file is in, resolved (symbolic links, "..").
fs::path folderOf(const std::string& path) {
  std::error_code error;
  const fs::path parent = fs::path(path).parent_path();
  const fs::path folder = fs::weakly_canonical(parent.empty() ? fs::path(".") : parent, error);
  return error ? fs::absolute(parent) : folder;
}

std::string withoutTmp(const std::string& name) {
  return endsWith(name, ".tmp") ? name.substr(0, name.size() - 4) : name;
}

}  // namespace

bool isResultName(const std::string& name, const std::string& stem) {
  const std::string n = withoutTmp(name);
  if (n.compare(0, stem.size(), stem) != 0) return false;
  std::string rest = n.substr(stem.size());
  for (const char* fixed : {".vtu", ".pvd", ".pvtu", "_probes.csv", "_heat.csv", ".lock"})
    if (rest == fixed) return true;
  // _NNNNNN.vtu, _NNNNNN.pvtu, _RANK.vtu, _NNNNNN_RANK.vtu
  if (!takeNumber(rest)) return false;
  if (rest == ".vtu" || rest == ".pvtu") return true;
  return takeNumber(rest) && rest == ".vtu";
}

void checkResultsSpareInputs(const Options& options, const std::vector<std::string>& inputs) {
  const std::string stem = fs::path(options.base).filename().string();
  const std::string mshStem = fs::path(options.mshBase).filename().string();
  const fs::path resultFolder = folderOf(options.base);
  const fs::path mshFolder = folderOf(options.mshBase);
  for (const std::string& input : inputs) {
    std::error_code error;
    if (!fs::exists(input, error)) continue;
    const std::string name = fs::path(input).filename().string();
    const fs::path folder = folderOf(input);
    const bool hit = (folder == resultFolder && isResultName(name, stem)) ||
                     (options.writeMsh && folder == mshFolder && withoutTmp(name) == mshStem + ".msh");
    if (hit)
      throw InputError(input, 0, "output base '" + options.base + "' would write a result over this input; "
                                 "give -o another base");
  }
}

}  // namespace thermal
