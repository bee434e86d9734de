/*
 * Writes a mesh with its fields as a VTK unstructured grid whose arrays follow the XML as raw
 * bytes. writeVtu() first checks the mesh and fields, then looks up the VTK type of each cell and
 * brings the cell nodes into VTK order, adding points where a VTK cell needs more than the mesh
 * has. The XML is then built while AppendedArrays collects pointers to the arrays and hands out
 * their offsets. Nothing is copied into one buffer: the header, arrays and closing text go out as
 * a list of spans, so their owners must live until the write is done.
 */
#include "output/VtuWriter.h"

#include "output/OutputFile.h"
#include "output/TextFormat.h"

#include "Shape.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace thermal {

// Arrays are written straight from memory without swapping bytes.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the VTU writer stores the host's bytes and declares them little endian");

namespace {

using KindTable = std::array<const ElementKind*, 256>;

// Indexed by the full range of an 8-bit code, so any code can be looked up without a range check.
// Codes without a kind stay null, which cellTypes() relies on to reject them.
KindTable kindsByCode() {
  KindTable kinds{};
  for (int k = 0; k < N_ELEMENT_KINDS; ++k) kinds[ELEMENT_KINDS[k].code] = &ELEMENT_KINDS[k];
  return kinds;
}

// The arrays of the appended block, each stored as its byte count (UInt64)
// followed by its bytes; a DataArray element names its array by the offset
// of that count from the block's start.
class AppendedArrays {
public:
  // Adds an array; returns its DataArray element, indented by `indent`.
  std::string add(const std::string& indent, const char* type, const std::string& name,
                  int components, const void* data, std::uint64_t bytes) {
    std::string tag = indent + "<DataArray type=\"" + type + "\"";
    if (!name.empty()) tag += " Name=\"" + xmlEscaped(name) + "\"";
    if (components > 1) tag += " NumberOfComponents=\"" + std::to_string(components) + "\"";
    tag += " format=\"appended\" offset=\"" + std::to_string(offset_) + "\"/>\n";
    // Only the pointer is kept; the data must stay in place until the spans are written.
    data_.push_back(data);
    bytes_.push_back(bytes);
    // The next array starts after this one's 8-byte count and its data: if the first holds 24
    // bytes at offset 0, the second is at offset 32. spans() must therefore emit the arrays in the
    // order they were added.
    offset_ += sizeof(std::uint64_t) + bytes;
    return tag;
  }

  // The block's content, pointing into this object and the callers' arrays.
  std::vector<ByteSpan> spans() const {
    std::vector<ByteSpan> out;
    for (std::size_t a = 0; a < data_.size(); ++a) {
      // Points at the element inside bytes_, so a later add() may move it and leave this span
      // dangling. Take the spans after the last add().
      out.push_back({&bytes_[a], sizeof(std::uint64_t)});
      out.push_back({data_[a], bytes_[a]});
    }
    return out;
  }

private:
  std::vector<const void*> data_;
  std::vector<std::uint64_t> bytes_;
  std::uint64_t offset_ = 0;
};

void checkCells(const Mesh& mesh) {
  const ElementList& cells = mesh.cells;
  const std::size_t n = cells.size();
  // A mesh without cells may have no offsets at all or the single offset 0; the second case passes
  // as consistent.
  const bool emptyList = n == 0 && cells.offset.empty() && cells.nodes.empty();
  // The size is compared first, so that offset[0] and offset[n] are read only when they exist.
  const bool consistent = cells.offset.size() == n + 1 && cells.offset[0] == 0 &&
                          static_cast<std::size_t>(cells.offset[n]) == cells.nodes.size();
  if (!(emptyList || consistent) || cells.group.size() != n)
    throw std::invalid_argument("writeVtu: inconsistent cell arrays in the mesh of " + mesh.file);
  if (mesh.xyz.size() != 3 * mesh.nodeCount())
    throw std::invalid_argument("writeVtu: " + mesh.file + " has " + std::to_string(mesh.xyz.size()) +
                                " coordinates for " + std::to_string(mesh.nodeCount()) + " nodes");
}

void checkField(const Field& f, std::size_t count, const char* entities) {
  if (f.name.empty()) throw std::invalid_argument("writeVtu: a field without a name");
  if (f.components < 1) throw std::invalid_argument("writeVtu: field " + f.name + " has no components");
  // A null pointer is accepted when there is nothing to read, as for cell fields of a mesh without
  // cells.
  if (f.values == nullptr && count > 0)
    throw std::invalid_argument("writeVtu: field " + f.name + " has no values for its " +
                                std::to_string(count) + " " + entities);
}

// The VTK cell type of each cell and the codes of the kinds present (bit
// per code); checks that the kind is known and the node count is the
// kind's (the first cell that fails is named, for any thread count).
struct CellTypes {
  std::vector<std::uint8_t> types;
  std::uint64_t present = 0;

  bool any(bool (*test)(const ElementKind&), const KindTable& kinds) const {
    // Bits are set only for codes that cellTypes() found in the table, so the kind looked up for a
    // set bit is not null.
    for (int code = 0; code < 64; ++code)
      if ((present >> code & 1) && test(*kinds[static_cast<std::size_t>(code)])) return true;
    return false;
  }
};

static_assert(ELEMENT_CODE_LIMIT <= 64, "the kinds present are a bit per code");

CellTypes cellTypes(const ElementList& cells, const KindTable& kinds) {
  CellTypes out;
  out.types.resize(cells.size());
  const std::int64_t n = static_cast<std::int64_t>(cells.size());
  // n stands for no bad cell. An exception must not leave the parallel loop, so the loop only
  // notes the lowest failing index and the throw comes after it.
  std::int64_t bad = n;
  std::uint64_t present = 0;
#pragma omp parallel for schedule(static) reduction(min : bad) reduction(| : present) if (n > 65536)
  for (std::int64_t e = 0; e < n; ++e) {
    const std::uint8_t code = cells.code[static_cast<std::size_t>(e)];
    const ElementKind* kind = kinds[code];
    // The null test must come first, as the others read the kind. The limit of 64 keeps the shift
    // below within the width of the mask.
    if (kind == nullptr || kind->vtkType <= 0 || code >= 64 ||
        cells.nodeCount(static_cast<std::size_t>(e)) != kind->meshNpe) {
      bad = std::min(bad, e);
      continue;
    }
    present |= std::uint64_t{1} << code;
    out.types[static_cast<std::size_t>(e)] = static_cast<std::uint8_t>(kind->vtkType);
  }
  if (bad < n) {
    const std::size_t e = static_cast<std::size_t>(bad);
    throw std::invalid_argument("writeVtu: cell " + std::to_string(e) + " has element type " +
                                std::to_string(cells.code[e]) + " with " + std::to_string(cells.nodeCount(e)) +
                                " nodes, which has no VTK cell");
  }
  out.present = present;
  return out;
}

// Compares only the nodes both forms have. Added nodes are the concern of addsPoints().
bool reordersNodes(const ElementKind& kind) {
  for (int i = 0; i < kind.vtkNpe && i < kind.meshNpe; ++i)
    if (kind.vtkOrder[i] != i) return true;
  return false;
}

bool addsPoints(const ElementKind& kind) { return kind.vtkNpe != kind.meshNpe; }

// Node indices of all cells, each cell's in VTK order (VTK node i is Gmsh
// node vtkOrder[i]); cell e starts at cells.offset[e] in both orders while
// every kind keeps its node count. The mesh's own array when every kind has
// the same node order in both (linear cells), else a reordered copy.
class VtkConnectivity {
public:
  VtkConnectivity(const ElementList& cells, const KindTable& kinds, const CellTypes& types, std::size_t nodeCount) {
    const std::int64_t n = static_cast<std::int64_t>(cells.size());
    const std::int64_t entries = static_cast<std::int64_t>(cells.nodes.size());
    const std::int32_t* nodes = cells.nodes.data();
    // A negative index turns into at least 2147483648 when cast to unsigned, for example -1 into
    // 4294967295. With the limit capped at 2147483647, one comparison catches both negative and
    // too large indices.
    const std::uint32_t limit = static_cast<std::uint32_t>(std::min<std::size_t>(nodeCount, 0x7fffffffu));
    int outOfRange = 0;
#pragma omp parallel for schedule(static) reduction(| : outOfRange) if (entries > 65536)
    for (std::int64_t j = 0; j < entries; ++j) outOfRange |= static_cast<std::uint32_t>(nodes[j]) >= limit;
    if (outOfRange) throw std::invalid_argument("writeVtu: a cell refers to a node the mesh does not have");
    data_ = cells.nodes.data();
    // Without reordering data_ keeps pointing into the mesh, which must then outlive this object.
    if (!types.any(reordersNodes, kinds)) return;
    // Left uninitialised, as the loop below fills it cell by cell. Each cell writes only its own
    // range from its offset, so the threads do not meet.
    copy_.reset(new std::int32_t[cells.nodes.size()]);
#pragma omp parallel for schedule(static)
    for (std::int64_t e = 0; e < n; ++e) {
      const int* order = kinds[cells.code[e]]->vtkOrder;
      const std::int32_t* gmsh = cells.nodesOf(e);
      std::int32_t* out = copy_.get() + cells.offset[e];
      // With an order of 0, 1, 3, 2 the Gmsh nodes 7, 8, 9, 10 come out as 7, 8, 10, 9.
      for (int i = 0, m = cells.nodeCount(e); i < m; ++i) out[i] = gmsh[order[i]];
    }
    data_ = copy_.get();
  }

  const std::int32_t* data() const { return data_; }

private:
  std::unique_ptr<std::int32_t[]> copy_;
  const std::int32_t* data_ = nullptr;
};

// The cells, points and point fields when some VTK cell has nodes the gmsh
// cell has not (the 19-node pyramid's face and body centres): those are
// added after the mesh's nodes, one set per cell, each placed and valued
// by the cell's own interpolation at its reference point.
class WithExtraPoints {
public:
  WithExtraPoints(const Mesh& mesh, const KindTable& kinds, const std::vector<Field>& pointFields) {
    const ElementList& cells = mesh.cells;
    const std::size_t nodes = mesh.nodeCount();
    // Starts from a copy of the mesh's coordinates, so that the mesh's node indices stay valid and
    // added points are numbered after them.
    xyz_ = mesh.xyz;
    for (const Field& f : pointFields)
      values_.emplace_back(f.values, f.values + static_cast<std::size_t>(f.components) * nodes);
    offset_.push_back(0);
    for (std::size_t e = 0; e < cells.size(); ++e) {
      const ElementKind& kind = *kinds[cells.code[e]];
      const std::int32_t* gmsh = cells.nodesOf(e);
      for (int i = 0; i < kind.vtkNpe; ++i) {
        // Numbers below meshNpe are nodes of the mesh cell; higher ones count into vtkExtraPos.
        // With 14 mesh nodes, g = 15 means the extra position 1.
        const int g = kind.vtkOrder[i];
        if (g < kind.meshNpe) {
          connectivity_.push_back(gmsh[g]);
        } else {
          // The index must be taken before addPoint() appends the coordinates: with 30 values in
          // xyz_, the new point is number 10.
          connectivity_.push_back(static_cast<std::int32_t>(xyz_.size() / 3));
          addPoint(mesh, kind, gmsh, kind.vtkExtraPos[g - kind.meshNpe], pointFields);
        }
      }
      offset_.push_back(static_cast<std::int64_t>(connectivity_.size()));
    }
    // The pointers are taken only now, because the value arrays grow in the loop above and may
    // move while they do.
    for (std::size_t f = 0; f < pointFields.size(); ++f)
      fields_.push_back({pointFields[f].name, pointFields[f].components, values_[f].data()});
  }

  std::size_t pointCount() const { return xyz_.size() / 3; }
  const std::vector<double>& xyz() const { return xyz_; }
  const std::vector<Field>& pointFields() const { return fields_; }
  const std::vector<std::int32_t>& connectivity() const { return connectivity_; }
  const std::vector<std::int64_t>& offset() const { return offset_; }

private:
  void addPoint(const Mesh& mesh, const ElementKind& kind, const std::int32_t* gmsh, const double* ref,
                const std::vector<Field>& pointFields) {
    double N[MAX_MESH_NODES];
    // Fills N with the weight of each mesh node at the reference point. The same weights give the
    // coordinates and the field values, so both follow the cell's own interpolation.
    kind.meshShape(ref[0], ref[1], ref[2], N);
    for (int k = 0; k < 3; ++k) {
      double x = 0.0;
      for (int a = 0; a < kind.meshNpe; ++a) x += N[a] * mesh.point(static_cast<std::size_t>(gmsh[a]))[k];
      xyz_.push_back(x);
    }
    for (std::size_t f = 0; f < pointFields.size(); ++f) {
      // Values are stored node by node with the components side by side: for 3 components,
      // component 1 of node 4 is at 3 * 4 + 1 = 13. Pushing the components in order keeps that
      // layout for the new point.
      const int c = pointFields[f].components;
      for (int k = 0; k < c; ++k) {
        double v = 0.0;
        for (int a = 0; a < kind.meshNpe; ++a)
          v += N[a] * pointFields[f].values[static_cast<std::size_t>(c) * static_cast<std::size_t>(gmsh[a]) + k];
        values_[f].push_back(v);
      }
    }
  }

  std::vector<double> xyz_;
  std::vector<std::vector<double>> values_;
  // These point into values_, so they are usable only while this object lives.
  std::vector<Field> fields_;
  std::vector<std::int32_t> connectivity_;
  std::vector<std::int64_t> offset_;
};

// The Scalars and Vectors attributes: the first field of 1 and of 3 components.
std::string activeAttributes(const std::vector<Field>& fields) {
  std::string attributes;
  for (const char* role : {"Scalars", "Vectors"}) {
    const int components = role[0] == 'S' ? 1 : 3;
    for (const Field& f : fields) {
      // Fields with other component counts are still written, but get no role here. A role without
      // a matching field is left out.
      if (f.components != components) continue;
      attributes += std::string(" ") + role + "=\"" + xmlEscaped(f.name) + "\"";
      break;
    }
  }
  return attributes;
}

std::string fieldArrays(AppendedArrays& appended, const std::vector<Field>& fields,
                        std::size_t count) {
  // Each field takes 8 bytes per component and entity: 3 components on 100 nodes make 2400 bytes.
  // The count must be that of the points written, added ones included.
  std::string tags;
  for (const Field& f : fields)
    tags += appended.add("        ", "Float64", f.name, f.components, f.values,
                         sizeof(double) * f.components * count);
  return tags;
}

}  // namespace

void writeVtu(const std::string& path, const Mesh& mesh, const std::vector<Field>& pointFields,
              const std::vector<Field>& cellFields) {
  // Must come before the code below, which indexes the cell arrays without further checks.
  checkCells(mesh);
  const ElementList& cells = mesh.cells;
  const std::size_t nCells = cells.size();
  for (const Field& f : pointFields) checkField(f, mesh.nodeCount(), "nodes");
  for (const Field& f : cellFields) checkField(f, nCells, "cells");

  const KindTable kinds = kindsByCode();
  const CellTypes types = cellTypes(cells, kinds);
  // Built even if added points replace its result, because its constructor checks the node indices
  // that WithExtraPoints then uses unchecked.
  const VtkConnectivity connectivity(cells, kinds, types, mesh.nodeCount());
  std::unique_ptr<const WithExtraPoints> extra;
  if (types.any(addsPoints, kinds)) extra.reset(new WithExtraPoints(mesh, kinds, pointFields));

  // From here on the mesh's own arrays and the extended ones are interchangeable; all of these
  // must come from the same source, or counts and indices would not match.
  const std::size_t nPoints = extra ? extra->pointCount() : mesh.nodeCount();
  const std::vector<Field>& points = extra ? extra->pointFields() : pointFields;
  const double* xyz = extra ? extra->xyz().data() : mesh.xyz.data();
  const std::int32_t* cellNodes = extra ? extra->connectivity().data() : connectivity.data();
  const std::size_t cellNodeCount = extra ? extra->connectivity().size() : cells.nodes.size();
  // Offsets are kept with a leading 0, while VTK wants the end of each cell: 0, 4, 8 is written as
  // 4, 8.
  const std::int64_t* ends = extra ? extra->offset().data() + 1 : cells.offset.data() + 1;

  AppendedArrays appended;
  std::string xml =
      "<?xml version=\"1.0\"?>\n"
      "<VTKFile type=\"UnstructuredGrid\" version=\"1.0\" byte_order=\"LittleEndian\" "
      "header_type=\"UInt64\">\n"
      "  <UnstructuredGrid>\n"
      "    <Piece NumberOfPoints=\"" + std::to_string(nPoints) +
      "\" NumberOfCells=\"" + std::to_string(nCells) + "\">\n";

  xml += "      <PointData" + activeAttributes(points) + ">\n";
  xml += fieldArrays(appended, points, nPoints);
  xml += "      </PointData>\n";

  // Cell data: the physical tag as "region", then the caller's fields.
  xml += "      <CellData Scalars=\"region\">\n";
  xml += appended.add("        ", "Int32", "region", 1, cells.group.data(),
                      sizeof(std::int32_t) * nCells);
  xml += fieldArrays(appended, cellFields, nCells);
  xml += "      </CellData>\n";

  xml += "      <Points>\n";
  xml += appended.add("        ", "Float64", "", 3, xyz, sizeof(double) * 3 * nPoints);
  xml += "      </Points>\n";

  // Cells: connectivity, the end of each cell in it and the VTK type.
  xml += "      <Cells>\n";
  xml += appended.add("        ", "Int32", "connectivity", 1, cellNodes, sizeof(std::int32_t) * cellNodeCount);
  // Without cells there may be no offset array to point into, so a null pointer goes with the zero
  // length.
  xml += appended.add("        ", "Int64", "offsets", 1, nCells > 0 ? ends : nullptr,
                      sizeof(std::int64_t) * nCells);
  xml += appended.add("        ", "UInt8", "types", 1, types.types.data(), nCells);
  xml += "      </Cells>\n";

  // The underscore marks the start of the raw data; the offsets count from the byte after it, so
  // no character may follow it in this string.
  xml += "    </Piece>\n"
         "  </UnstructuredGrid>\n"
         "  <AppendedData encoding=\"raw\">\n"
         "   _";
  const std::string tail = "\n  </AppendedData>\n</VTKFile>\n";

  // The spans refer to xml and tail in place, so neither string may change from here to the write.
  std::vector<ByteSpan> spans{{xml.data(), xml.size()}};
  for (const ByteSpan& s : appended.spans()) spans.push_back(s);
  spans.push_back({tail.data(), tail.size()});

  // Opened only after the checks and conversions, so that rejected input throws before any file is
  // created or replaced.
  OutputFile file(path);
  file.write(spans);
  file.close();
}

}  // namespace thermal
