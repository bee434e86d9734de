#pragma once
// Physical groups of the mesh as the model file names them: by number or by
// physical name.

#include <map>
#include <set>
#include <string>

namespace thermal {

struct Mesh;

// Boundary groups are those of the lower-dimensional pieces (names of the
// dimensions below mesh.dim); domain groups those of the cells (names of
// dimension mesh.dim).
enum class GroupKind { Boundary, Domain };

struct GroupRef {
  int tag = 0;
  std::string label;  // the physical name, or the number as text
};

class GroupTable {
public:
  GroupTable(const Mesh& mesh, GroupKind kind);

  // A token of a group list of key: an integer is a group number, anything
  // else a physical name. Throws InputError(file, line) for an unknown name
  // (listing the names the mesh has) and for a group no element carries.
  GroupRef resolve(const std::string& token, const std::string& key, const std::string& file,
                   int line) const;

  // The group tags that at least one element of this kind carries.
  const std::set<int>& carried() const { return carried_; }
  // The physical name of a tag, or the tag as text.
  std::string label(int tag) const;
  const char* kindName() const { return kind_ == GroupKind::Boundary ? "boundary" : "domain"; }

private:
  std::string carriedList() const;
  std::string namedList() const;
  std::string otherKindHint(const std::string& name) const;
  std::string missingDomainHint(const std::string& name, int tag) const;

  const Mesh& mesh_;
  GroupKind kind_;
  std::set<int> carried_;
  std::map<std::string, int> tagOf_;   // name -> tag (the highest dimension wins)
  std::map<int, std::string> nameOf_;  // tag -> name (the highest dimension wins)
};

}  // namespace thermal
