// Group numbers and physical names of the model file against the mesh.

#include "model/Groups.h"

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <limits>

#include "core/Error.h"
#include "mesh/Mesh.h"
#include "model/ModelText.h"

namespace thermal {

namespace {

const std::size_t LISTED = 20;  // groups named in one message at most

bool isInteger(const std::string& token) {
  std::size_t i = (!token.empty() && (token[0] == '+' || token[0] == '-')) ? 1 : 0;
  if (i == token.size()) return false;
  for (; i < token.size(); ++i)
    if (token[i] < '0' || token[i] > '9') return false;
  return true;
}

bool inKind(int dim, int meshDim, GroupKind kind) {
  return kind == GroupKind::Domain ? dim == meshDim : dim < meshDim;
}

}  // namespace

GroupTable::GroupTable(const Mesh& mesh, GroupKind kind) : mesh_(mesh), kind_(kind) {
  const ElementList& elements = kind == GroupKind::Boundary ? mesh.pieces : mesh.cells;
  carried_.insert(elements.group.begin(), elements.group.end());
  // groupNames is ordered by (dim, tag): a later, higher dimension replaces a
  // lower one, so a boundary name means the facets' group before a point's.
  for (const auto& entry : mesh.groupNames) {
    if (!inKind(entry.first.first, mesh.dim, kind)) continue;
    tagOf_[entry.second] = entry.first.second;
    nameOf_[entry.first.second] = entry.second;
  }
}

std::string GroupTable::label(int tag) const {
  const auto name = nameOf_.find(tag);
  return name != nameOf_.end() ? name->second : std::to_string(tag);
}

GroupRef GroupTable::resolve(const std::string& token, const std::string& key,
                             const std::string& file, int line) const {
  int tag = 0;
  if (isInteger(token)) {
    errno = 0;
    const long long value = std::strtoll(token.c_str(), nullptr, 10);
    if (errno == ERANGE || value < std::numeric_limits<int>::min() ||
        value > std::numeric_limits<int>::max())
      throw InputError(file, line, key + ": group number " + quotedToken(token) + " is out of range");
    tag = static_cast<int>(value);
  } else {
    const auto found = tagOf_.find(token);
    if (found == tagOf_.end())
      throw InputError(file, line, key + ": the mesh has no " + kindName() + " group named " +
                                       quotedToken(token) + otherKindHint(token) + "; " +
                                       namedList() + missingDomainHint(token, 0));
    tag = found->second;
  }
  if (carried_.count(tag) == 0)
    throw InputError(file, line, key + ": no " + kindName() + " element of the mesh is in group " +
                                     std::to_string(tag) +
                                     (nameOf_.count(tag) ? " ('" + nameOf_.at(tag) + "')" : "") +
                                     "; " + carriedList() + missingDomainHint("", tag));
  return GroupRef{tag, label(tag)};
}

// "the boundary groups are 1 (left), 2 (right), 3"
std::string GroupTable::carriedList() const {
  if (carried_.empty()) return std::string("the mesh has no ") + kindName() + " elements";
  std::string list = std::string("the ") + kindName() + " groups are ";
  std::size_t n = 0;
  for (const int tag : carried_) {
    if (n == LISTED) return list + ", ...";
    if (n++ > 0) list += ", ";
    list += std::to_string(tag);
    const auto name = nameOf_.find(tag);
    if (name != nameOf_.end()) list += " (" + name->second + ")";
  }
  return list;
}

// "the named boundary groups are 'left', 'right'"
std::string GroupTable::namedList() const {
  if (tagOf_.empty()) return std::string("the mesh names no ") + kindName() + " groups";
  std::string list = std::string("the named ") + kindName() + " groups are ";
  std::size_t n = 0;
  for (const auto& entry : tagOf_) {
    if (n == LISTED) return list + ", ...";
    if (n++ > 0) list += ", ";
    list += quotedToken(entry.first);
  }
  return list;
}

// " (it is a domain group)" when the name is one of the other kind.
std::string GroupTable::otherKindHint(const std::string& name) const {
  const GroupKind other = kind_ == GroupKind::Boundary ? GroupKind::Domain : GroupKind::Boundary;
  for (const auto& entry : mesh_.groupNames)
    if (entry.second == name && inKind(entry.first.first, mesh_.dim, other))
      return std::string(" (it is a ") + (other == GroupKind::Boundary ? "boundary" : "domain") +
             " group, of dimension " + std::to_string(entry.first.first) + ")";
  return "";
}

// A boundary group that the mesh has as a domain group (by name, or tag
// when name is empty) in a mesh below 3-D: the body's own physical group is
// most likely missing, so gmsh saved the boundary surfaces (or curves) as
// the mesh's highest dimension.
std::string GroupTable::missingDomainHint(const std::string& name, int tag) const {
  if (kind_ != GroupKind::Boundary || mesh_.dim >= 3 || mesh_.dim < 1) return "";
  bool domain = false;
  if (!name.empty()) {
    for (const auto& entry : mesh_.groupNames)
      domain = domain || (entry.second == name && entry.first.first == mesh_.dim);
  } else {
    domain = std::find(mesh_.cells.group.begin(), mesh_.cells.group.end(), tag) != mesh_.cells.group.end();
  }
  if (!domain) return "";
  static const char* const PHYSICAL[] = {"", "Physical Curve", "Physical Surface", "Physical Volume"};
  const char* add = PHYSICAL[mesh_.dim + 1];
  return std::string("; the mesh is read as ") + std::to_string(mesh_.dim) + "-D as its highest physical groups are " +
         (mesh_.dim == 2 ? "surfaces" : "curves") + ": if the body is " + std::to_string(mesh_.dim + 1) +
         "-D, add '" + add + "(1) = {...};' for it to the .geo file and mesh it again (gmsh saves only the "
         "elements of physical groups)";
}

}  // namespace thermal
