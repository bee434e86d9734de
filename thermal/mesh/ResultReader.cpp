/*
 * Loads a stored temperature field from a .vtu, .pvd or .msh result so that a run can start from
 * it, and checks that it belongs to the mesh at hand. readStoredField picks a reader by the file's
 * extension; the .pvd reader only chooses the last entry of its series and hands that file to the
 * .vtu reader. The readers refuse a file whose node count differs from the caller's, then fill a
 * StoredField with temperatures and coordinates in node order. checkFieldMatchesMesh is the second
 * step, called with that field: it compares coordinates node by node, which a matching count alone
 * cannot vouch for. Failures are thrown as InputError naming the file.
 */
#include "mesh/ResultReader.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <unordered_map>

#include "core/Error.h"
#include "mesh/Mesh.h"
#include "mesh/MshReader.h"

namespace thermal {
namespace {

// The directory test comes first because on some platforms a directory opens as a stream and fails
// only when read. With the error_code overload a path that does not exist gives false here and
// falls through to the message about opening. An empty file returns an empty string, which the
// callers reject for lacking their sections.
std::string fileText(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) throw InputError(path, 0, "is a directory, not a result file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError(path, 0, "cannot open the result file");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw InputError(path, 0, "cannot read the result file");
  return text.str();
}

std::string extensionOf(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  // std::tolower is undefined for negative values, hence the step through unsigned char for names
  // with non-ASCII bytes.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

void requireNodes(const std::string& path, std::size_t inFile, std::size_t nodes, const std::string& meshName) {
  if (inFile != nodes)
    throw InputError(path, 0, "holds a field of " + std::to_string(inFile) + " nodes, but the mesh " + meshName +
                                  " has " + std::to_string(nodes) + ": give a result of a run on this mesh");
}

// The value of attribute name in the XML tag text, or empty.
std::string attribute(const std::string& tag, const std::string& name) {
  // The leading space keeps a name from matching the tail of a longer one: type does not match
  // inside datatype="...". It also means that an attribute is found only when a space stands right
  // before it.
  const std::string key = " " + name + "=\"";
  const std::size_t at = tag.find(key);
  if (at == std::string::npos) return "";
  const std::size_t begin = at + key.size(), end = tag.find('"', begin);
  return end == std::string::npos ? "" : tag.substr(begin, end - begin);
}

std::string xmlUnescaped(std::string s) {
  const std::pair<const char*, char> entities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''},
                                                   {"&amp;", '&'}};
  // &amp; is last in the table so that its result is not decoded again: &amp;lt; becomes &lt; and
  // stays so. Searching on from at + 1 does the same within one entity, so &amp;amp; gives &amp;.
  for (const auto& [entity, c] : entities)
    for (std::size_t at = s.find(entity); at != std::string::npos; at = s.find(entity, at + 1))
      s.replace(at, std::strlen(entity), 1, c);
  return s;
}

// The DataArray tag of the header whose text contains marker after from.
std::string dataArrayAfter(const std::string& header, const std::string& marker, std::size_t from,
                           const std::string& path, const char* what) {
  // When the caller's section was not found, from is npos, the search fails too, and the missing
  // section is reported as a missing array.
  const std::size_t at = header.find(marker, from);
  if (at == std::string::npos) throw InputError(path, 0, std::string("has no ") + what + " array");
  // rfind may match at the marker itself, which is what happens when the marker is <DataArray.
  const std::size_t begin = header.rfind("<DataArray", at), end = header.find('>', at);
  if (begin == std::string::npos || end == std::string::npos)
    throw InputError(path, 0, std::string("the ") + what + " array's tag is broken");
  return header.substr(begin, end - begin);
}

// Copies the appended block of a DataArray (UInt64 byte count, then the
// bytes) into out, which must have `values` doubles.
void readAppended(const std::string& text, std::size_t dataStart, const std::string& tag, const std::string& path,
                  const char* what, std::vector<double>& out) {
  if (attribute(tag, "type") != "Float64" || attribute(tag, "format") != "appended")
    throw InputError(path, 0, std::string("the ") + what + " array is not appended Float64, as thermal writes it");
  const std::string offsetText = attribute(tag, "offset");
  char* end = nullptr;
  const unsigned long long offset = std::strtoull(offsetText.c_str(), &end, 10);
  // The order of the tests matters: offset is known to be at most the bytes left before it is
  // subtracted from them, so the unsigned difference cannot wrap.
  if (offsetText.empty() || *end != '\0' || offset > text.size() - dataStart ||
      text.size() - dataStart - offset < sizeof(std::uint64_t))
    throw InputError(path, 0, std::string("the ") + what + " array's offset " + offsetText + " is outside the file");
  std::uint64_t bytes = 0;
  const std::size_t at = dataStart + offset;
  // Copied with memcpy because the block can start at any byte and need not be aligned for a
  // 64-bit read.
  std::memcpy(&bytes, text.data() + at, sizeof bytes);
  const std::uint64_t want = sizeof(double) * out.size();
  // The count in the file must equal the size that the caller gave out: for 4 nodes, 32 bytes of
  // temperatures or 96 of coordinates. The eight count bytes are known to be present, so the
  // subtraction does not wrap.
  if (bytes != want || text.size() - at - sizeof bytes < want)
    throw InputError(path, 0, std::string("the ") + what + " array holds " + std::to_string(bytes) + " bytes, not the " +
                                  std::to_string(want) + " of its nodes");
  std::memcpy(out.data(), text.data() + at + sizeof bytes, want);
}

int stepOfName(const std::string& file);

StoredField readVtu(const std::string& path, std::size_t nodes, const std::string& meshName) {
  const std::string text = fileText(path);
  const std::string block = "<AppendedData encoding=\"raw\">";
  const std::size_t blockAt = text.find(block);
  // The raw data starts after the underscore that follows the tag, and the offsets of the arrays
  // count from the byte behind it.
  const std::size_t underscore = blockAt == std::string::npos ? blockAt : text.find('_', blockAt + block.size());
  if (underscore == std::string::npos)
    throw InputError(path, 0, "has no raw appended data block: read only a .vtu that thermal wrote");
  // Tags are searched only in the text before the block, since the raw bytes could by chance
  // contain something that looks like one.
  const std::string header = text.substr(0, blockAt);
  const std::string points = attribute(header.substr(0, header.find('>', header.find("<Piece"))), "NumberOfPoints");
  if (points.empty()) throw InputError(path, 0, "has no NumberOfPoints");
  requireNodes(path, std::strtoull(points.c_str(), nullptr, 10), nodes, meshName);

  StoredField field;
  field.file = path;
  field.step = stepOfName(path);
  // Both vectors get their size before readAppended, which derives the expected byte count from
  // it.
  field.temperature.resize(nodes);
  field.xyz.resize(3 * nodes);
  const std::size_t pointData = header.find("<PointData");
  readAppended(text, underscore + 1, dataArrayAfter(header, "Name=\"temperature\"", pointData, path, "temperature"),
               path, "temperature", field.temperature);
  // The coordinates have no name to look for here: the first DataArray after <Points> is taken.
  readAppended(text, underscore + 1, dataArrayAfter(header, "<DataArray", header.find("<Points>"), path, "Points"),
               path, "Points", field.xyz);
  return field;
}

// The step is read from the file name alone, without its folder: run_000120.vtu gives 120. A name
// without an underscore and at least six digits before .vtu, such as run_12.vtu, gives 0.
int stepOfName(const std::string& file) {
  static const std::regex numbered(".*_([0-9]{6,})\\.vtu");
  std::smatch m;
  const std::string name = std::filesystem::path(file).filename().string();
  return std::regex_match(name, m, numbered) ? std::stoi(m[1]) : 0;
}

StoredField readPvd(const std::string& path, std::size_t nodes, const std::string& meshName) {
  const std::string text = fileText(path);
  std::vector<SeriesEntry> series;
  static const std::regex dataSet("<DataSet[^>]*>");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), dataSet); it != std::sregex_iterator(); ++it) {
    const std::string tag = it->str();
    SeriesEntry e;
    const std::string time = attribute(tag, "timestep");
    char* end = nullptr;
    e.time = std::strtod(time.c_str(), &end);
    e.file = xmlUnescaped(attribute(tag, "file"));
    // The test for an empty time is needed besides *end, because strtod stops at the terminator of
    // an empty string as well.
    if (time.empty() || *end != '\0' || e.file.empty())
      throw InputError(path, 0, "DataSet " + std::to_string(series.size() + 1) + " has no timestep or file");
    e.step = stepOfName(e.file);
    series.push_back(e);
  }
  if (series.empty()) throw InputError(path, 0, "lists no DataSet: the series holds no field to start from");
  std::size_t last = 0;
  // The latest time wins, not the last line, and >= lets the later of two equal times win: times
  // 0, 10, 10 select the third entry.
  for (std::size_t i = 1; i < series.size(); ++i)
    if (series[i].time >= series[last].time) last = i;
  if (extensionOf(series[last].file) != ".vtu")
    throw InputError(path, 0, "its last time is " + series[last].file +
                                  ", not a .vtu: start from a single-process run's series");
  // Entries are relative to the folder of the .pvd, not to the working directory; an absolute
  // entry replaces that folder.
  const std::string vtu = (std::filesystem::path(path).parent_path() / series[last].file).string();
  StoredField field = readVtu(vtu, nodes, meshName);
  field.hasTime = true;
  field.time = series[last].time;
  field.step = series[last].step;
  // Moved last, because the time and step above are still read from series.
  field.series = std::move(series);
  return field;
}

// The last $NodeData view "temperature" of an MSH 2.2 or 4.1 text file.
StoredField readMshView(const std::string& path, std::size_t nodes, const std::string& meshName) {
  // The file is read twice: readMesh supplies the nodes, and the loop below scans the lines again
  // for the views.
  const Mesh mesh = readMesh(path);
  requireNodes(path, mesh.nodeCount(), nodes, meshName);
  std::unordered_map<std::int64_t, std::size_t> index;
  // View lines name nodes by tag, while the field is stored by position in the mesh, so this map
  // translates between them.
  for (std::size_t i = 0; i < mesh.nodeCount(); ++i) index[mesh.nodeTag[i]] = i;

  std::ifstream in(path, std::ios::binary);
  std::string line;
  int lineNo = 0;
  bool found = false;
  StoredField field;
  field.file = path;
  field.xyz = mesh.xyz;
  field.temperature.assign(nodes, 0.0);
  // Each call overwrites line, so a returned reference holds only until the next call; the names
  // below are copied for that reason. Reaching the end of the file here is an error, unlike in the
  // outer loop.
  const auto next = [&]() -> const std::string& {
    if (!std::getline(in, line)) throw InputError(path, lineNo, "ends inside a $NodeData section");
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  };
  // The limit is checked before the count sizes a vector, so a broken file cannot ask for a huge
  // one.
  const auto count = [&]() {
    const long n = std::strtol(next().c_str(), nullptr, 10);
    if (n < 0 || n > 16) throw InputError(path, lineNo, "a $NodeData tag count " + line + " is not valid");
    return static_cast<int>(n);
  };
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // MSH 2.2 and 4.1 write a $NodeData view alike (tags, then "node value" lines).
    if (lineNo == 2 && line.size() > 4 && line.compare(0, 3, "2.2") != 0 && line.compare(0, 3, "4.1") != 0)
      throw InputError(path, lineNo, "is not MSH 2.2 or 4.1: read only a .msh that thermal wrote");
    if (lineNo == 2 && line.size() > 4 && line[4] != '0')
      throw InputError(path, lineNo, "is a binary .msh: its views are read from MSH text, as thermal writes it");
    if (line != "$NodeData") continue;
    std::vector<std::string> names(static_cast<std::size_t>(count()));
    for (std::string& n : names) n = next();
    std::vector<double> reals(static_cast<std::size_t>(count()));
    for (double& r : reals) r = std::strtod(next().c_str(), nullptr);
    std::vector<long> ints(static_cast<std::size_t>(count()));
    for (long& v : ints) v = std::strtol(next().c_str(), nullptr, 10);
    const bool temperature = !names.empty() && names[0] == "\"temperature\"";
    // The integer tags used are the step, the number of components and the number of values, in
    // that order. The name is compared with its quotes. A skipped view needs no more handling,
    // since the outer loop passes over its value lines.
    if (!temperature || ints.size() < 3 || ints[1] != 1) continue;
    if (ints[2] != static_cast<long>(nodes))
      throw InputError(path, lineNo, "the temperature view has " + std::to_string(ints[2]) + " values, but the mesh " +
                                         meshName + " has " + std::to_string(nodes) + " nodes");
    for (long k = 0; k < ints[2]; ++k) {
      std::istringstream values(next());
      std::int64_t tag = 0;
      double v = 0.0;
      if (!(values >> tag >> v)) throw InputError(path, lineNo, "expected a node tag and a temperature");
      const auto it = index.find(tag);
      if (it == index.end()) throw InputError(path, lineNo, "node " + std::to_string(tag) + " is not in the file's mesh");
      // A later temperature view writes over an earlier one, together with its time and step, so
      // the last one in the file remains.
      field.temperature[it->second] = v;
    }
    field.hasTime = !reals.empty();
    field.time = reals.empty() ? 0.0 : reals[0];
    field.step = static_cast<int>(ints[0]);
    found = true;
  }
  if (!found) throw InputError(path, 0, "has no $NodeData view \"temperature\"");
  return field;
}

std::string pointText(const double* x) {
  char text[96];
  // Nine significant digits take at most 16 characters, as in -1.23456789e-308, so three numbers
  // and the punctuation fit in 96.
  std::snprintf(text, sizeof text, "(%.9g, %.9g, %.9g)", x[0], x[1], x[2]);
  return text;
}

}  // namespace

StoredField readStoredField(const std::string& path, std::size_t nodes, const std::string& meshName) {
  const std::string ext = extensionOf(path);
  if (ext == ".vtu") return readVtu(path, nodes, meshName);
  if (ext == ".pvd") return readPvd(path, nodes, meshName);
  if (ext == ".msh") return readMshView(path, nodes, meshName);
  throw InputError(path, 0, "is not a .vtu, .pvd or .msh result of thermal");
}

// Expects a field read with this mesh's node count, since it indexes field.xyz for each node of
// the mesh. Nodes are compared by position, so the same points in another order are refused too.
void checkFieldMatchesMesh(const StoredField& field, const Mesh& mesh, const std::string& file, int line) {
  double size = 0.0;
  for (const double v : mesh.xyz) size = std::max(size, std::fabs(v));
  // The tolerance follows the largest absolute coordinate, not the extent of the mesh: with 2 as
  // the largest it is 2e-9, and a small mesh far from the origin gets a looser one.
  const double tolerance = 1e-9 * std::max(size, 1e-300);
  for (std::size_t i = 0; i < mesh.nodeCount(); ++i) {
    const double* a = field.xyz.data() + 3 * i;
    const double* b = mesh.point(i);
    if (std::fabs(a[0] - b[0]) > tolerance || std::fabs(a[1] - b[1]) > tolerance || std::fabs(a[2] - b[2]) > tolerance)
      throw InputError(file, line, "initialField: node " + std::to_string(i + 1) + " of " + field.file + " is at " +
                                       pointText(a) + ", but node " + std::to_string(i + 1) + " of the mesh " +
                                       mesh.file + " is at " + pointText(b) + ": give a result of a run on this mesh");
  }
}

}  // namespace thermal
