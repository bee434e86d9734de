/*
 * Turns Gmsh 2.x ASCII mesh text and a key-value parameter text into the arrays and counts of one
 * FeModel record. The mesh is scanned twice: the first pass checks the structure, counts, and
 * notes where the sections begin; readMesh then sizes the arrays, and the second pass restarts at
 * the noted places to fill them. The parameters are read afterwards by a separate call, which
 * replaces scalars and lists in the same record. Malformed input ends in an InputError with file
 * and line. Memory is released by hand, and the row tables are freed by means of Ne and Nb, so
 * these counts must stay unchanged while the tables exist.
 */
#include "FeModel.h"

#include <algorithm>
#include <cassert>
#include <iostream>
#include <string>
#include <string_view>

#include "ElementKind.h"
#include "InputError.h"
#include "TextScan.h"

namespace {

using namespace textscan;

const int MAX_NUM_GROUPS = 20;  // group slots scanned for Ng

const char* const PARAMETER_FILE = "model.txt";
// Gmsh's code for a one-node point. It is higher than the codes 1 to 11 listed in the banner, so
// it has to be left out when the highest code is picked as the domain kind.
const int POINT_TYPE = 15;

// ---------------------------------------------------------------- mesh file

// A section of the mesh file found by the first pass: its count and where
// its data lines begin.
struct Section {
  // Separates a missing section from one whose count is 0, and lets readCountLine reject a second
  // section of the same name.
  bool found = false;
  int count = 0;
  // Points into the mesh text itself, so it is valid only while that text stays in memory;
  // readMesh finishes both passes before the text is released.
  const char* data = nullptr;  // first data line
  // Seeds the line numbering of the second pass, so that its errors name lines of the whole file
  // and not of the section.
  long lineBefore = 0;         // number of the count line
};

// Result of countMesh and the link between the two passes: fillNodes starts from nodes,
// fillElements from elements.
struct MeshLayout {
  Section nodes;
  Section elements;
};

// Used inside a section to notice that its end marker was left out. Other tokens that start with
// "$" do not match, so scanSection counts such lines as data.
bool isSectionMarker(std::string_view token) {
  return token == "$Nodes" || token == "$EndNodes" || token == "$Elements" ||
         token == "$EndElements";
}

// The line after "$MeshFormat": version 2.x, file type 0 (ASCII).
void checkFormatLine(LineReader& lines) {
  std::string_view line;
  if (!lines.next(line))
    throw InputError(lines.file(), lines.lineNumber(), "$MeshFormat has no version line");
  std::string_view tok[MAX_TOKENS_PER_LINE];
  const int n = splitTokens(line, tok);
  double version = 0.0;
  // Two tokens are enough: the data size named in the message is not looked at.
  if (n < 2 || !toReal(tok[0], version))
    throw InputError(lines.file(), lines.lineNumber(),
                     "malformed $MeshFormat line; expected a version, a file type and a data size");
  // The range is half open: 2.0 and 2.2 pass, while 3.0 and 4.1 are rejected.
  if (version < 2.0 || version >= 3.0)
    throw InputError(lines.file(), lines.lineNumber(),
                     "MSH " + std::string(tok[0]) +
                         " is not supported; write the mesh with gmsh -format msh22");
  if (tok[1] != "0")
    throw InputError(lines.file(), lines.lineNumber(),
                     "binary MSH is not supported; write the mesh with gmsh -format msh22 "
                     "(without -bin)");
}

// Reads the count line after a section marker into section.
void readCountLine(LineReader& lines, const char* marker, const char* what, Section& section) {
  // A second section would overwrite the count and position kept from the first.
  if (section.found)
    throw InputError(lines.file(), lines.lineNumber(), std::string("second ") + marker + " section");
  std::string_view line;
  if (!lines.next(line))
    throw InputError(lines.file(), lines.lineNumber(), std::string(marker) + " has no count line");
  std::string_view tok[MAX_TOKENS_PER_LINE];
  if (splitTokens(line, tok) == 0)
    throw InputError(lines.file(), lines.lineNumber(), std::string("missing ") + what + " count");
  int count = 0;
  if (!toInt(tok[0], count))
    throw InputError(lines.file(), lines.lineNumber(),
                     std::string(what) + " count " + quoted(tok[0]) + " is not a number");
  // A count of 0 is accepted here; a negative one would later become an array size.
  if (count < 0)
    throw InputError(lines.file(), lines.lineNumber(),
                     std::string(what) + " count " + std::to_string(count) + " is negative");
  section.found = true;
  section.count = count;
  // Must be taken after the count line was consumed, because only then does the reader stand at
  // the first data line.
  section.data = lines.position();
  section.lineBefore = lines.count();
}

// Group count of the first pass: a slot holding 0 is free, so tag 0 takes
// a slot at every occurrence while one is left.
void countGroup(int grp, int* gl, int& ng) {
  // Slots fill from the front, so the first free slot proves that the group is new. Groups 5, 7, 5
  // take two slots and leave ng at 2. Once all slots hold nonzero groups, a further new group
  // leaves ng as it is.
  for (int i = 0; i < MAX_NUM_GROUPS; ++i) {
    if (gl[i] == 0) {
      gl[i] = grp;
      ++ng;
      return;
    }
    if (gl[i] == grp) return;
  }
}

[[noreturn]] void tagsMissing(const LineReader& lines, const std::string_view* tok, int ntags) {
  throw InputError(lines.file(), lines.lineNumber(),
                   "element " + std::string(tok[0]) + " has fewer tags than its tag count " +
                       std::to_string(ntags));
}

// Type code, tag count and physical group of an element line (0 when the
// element has no tag); tok may hold only the first four tokens. Returns the
// index of the first node tag, at most MAX_TOKENS_PER_LINE.
int readElementHead(const LineReader& lines, const std::string_view* tok, int n, int& typ, int& grp) {
  if (n < 3)
    throw InputError(lines.file(), lines.lineNumber(),
                     "element line is too short; expected a number, a type code and a tag count");
  int ntags = 0;
  if (!toInt(tok[1], typ))
    throw InputError(lines.file(), lines.lineNumber(),
                     "element type " + quoted(tok[1]) + " is not a number");
  if (!toInt(tok[2], ntags) || ntags < 0)
    throw InputError(lines.file(), lines.lineNumber(),
                     "tag count " + quoted(tok[2]) + " is not a count");
  // The upper bound keeps the returned index within the token array. The second test protects the
  // read of tok[3]. Whether all the tags are really there can't be decided when the first pass
  // splits only four tokens, so fillElements checks it.
  if (ntags > MAX_TOKENS_PER_LINE - 3 || (ntags > 0 && n < 4)) tagsMissing(lines, tok, ntags);
  grp = 0;
  if (ntags > 0 && !toInt(tok[3], grp))
    throw InputError(lines.file(), lines.lineNumber(),
                     "physical group " + quoted(tok[3]) + " is not a number");
  // The tokens "7 2 2 5 1 10 11 12" give type 2, group 5 and index 3 + 2 = 5, where the first node
  // tag, 10, stands.
  return 3 + ntags;
}

// Scans the data lines of a section up to its end marker; checks that
// their number matches the count. onLine is called for each data line.
template <class OnLine>
void scanSection(LineReader& lines, const char* marker, const char* endMarker, const char* what,
                 Section& section, OnLine onLine) {
  // Kept for the error about a missing end marker: by then the reader has run to the end of the
  // text, far from the section at fault.
  const int markerLine = lines.lineNumber();
  readCountLine(lines, marker, what, section);
  std::string_view line;
  long dataLines = 0;
  for (;;) {
    if (!lines.next(line))
      throw InputError(lines.file(), markerLine, std::string(marker) + " section has no " + endMarker);
    // Shortcut for the common case: a line that starts with neither a delimiter nor "$" can't hold
    // a marker as its first token, so the token need not be extracted.
    if (!line.empty() && line[0] != DELIMITER && line[0] != '$') {  // plainly a data line
      onLine(line);
      ++dataLines;
      continue;
    }
    const std::string_view token = firstToken(line);
    if (token == endMarker) break;
    // Stops at the next section's marker; otherwise that whole section would be counted as data of
    // this one.
    if (isSectionMarker(token))
      throw InputError(lines.file(), lines.lineNumber(),
                       std::string(endMarker) + " expected before " + std::string(token));
    // Empty and indented lines end up here and count as data lines too, so a blank line within a
    // section makes the count differ or fails in the second pass.
    onLine(line);
    ++dataLines;
  }
  // This equality is what lets the second pass loop to section.count without testing for the end
  // of the text.
  if (dataLines != section.count)
    throw InputError(lines.file(), static_cast<int>(section.lineBefore),
                     std::string(what) + " count is " + std::to_string(section.count) +
                         ", but the section has " + std::to_string(dataLines) + " lines");
}

// First pass: checks the format and the section structure, counts nodes,
// elements and groups and picks the domain kind (highest code, points aside).
MeshLayout countMesh(const std::string& file, const char* begin, const char* end, FeModel& m) {
  // Relies on clearRecord having set Type, Ne and Ng to 0, since the element scan compares with
  // them and adds to them.
  MeshLayout layout;
  LineReader lines(file, begin, end);
  std::string_view line;
  std::string_view tok[MAX_TOKENS_PER_LINE];
  int gl[MAX_NUM_GROUPS] = {};
  const auto countElement = [&](std::string_view text) {
    const int n = splitTokens(text, tok, 4);  // number, type, tag count, group
    int typ = 0;
    int grp = 0;
    readElementHead(lines, tok, n, typ, grp);
    if (typ != POINT_TYPE) {
      // A higher code restarts the count, because the elements counted so far turn out to be
      // boundary elements. Types 1, 2, 1, 2 end with Type 2 and Ne 2; the two lines go to Nb.
      if (typ > m.Type) {
        m.Type = typ;
        m.Ne = 1;
      } else if (typ == m.Type) {
        ++m.Ne;
      }
    }
    // Runs for points as well, so their groups are part of Ng.
    countGroup(grp, gl, m.Ng);
  };
  // Lines outside the known sections, such as those of $PhysicalNames, match no branch and are
  // skipped. The sections may come in either order.
  while (lines.next(line)) {
    const std::string_view token = firstToken(line);
    if (token == "$MeshFormat") {
      checkFormatLine(lines);
    } else if (token == "$Nodes") {
      scanSection(lines, "$Nodes", "$EndNodes", "node", layout.nodes, [](std::string_view) {});
      m.N = layout.nodes.count;
    } else if (token == "$Elements") {
      scanSection(lines, "$Elements", "$EndElements", "element", layout.elements, countElement);
      m.Nte = layout.elements.count;
    } else if (token == "$EndNodes" || token == "$EndElements") {
      // scanSection consumes the end marker of its own section, so one that shows up here has no
      // beginning.
      throw InputError(file, lines.lineNumber(), std::string(token) + " without its section");
    }
  }
  if (!layout.nodes.found) throw InputError(file, 0, "no $Nodes section");
  if (!layout.elements.found) throw InputError(file, 0, "no $Elements section");
  return layout;
}

// Second pass over the node lines: tag t on data line t, three coordinates.
void fillNodes(const std::string& file, const Section& section, const char* end, FeModel& m) {
  LineReader lines(file, section.data, end, section.lineBefore);
  std::string_view line;
  std::string_view tok[MAX_TOKENS_PER_LINE];
  static const char* const AXES[] = {"x", "y", "z"};
  double* const coords[] = {m.xpoints, m.ypoints, m.zpoints};
  for (int i = 0; i < section.count; ++i) {
    // The result needs no test: the first pass found exactly section.count lines here.
    lines.next(line);
    const int n = splitTokens(line, tok);
    if (n < 4)
      throw InputError(file, lines.lineNumber(),
                       "node line is too short; expected a tag and three coordinates");
    int tag = 0;
    if (!toInt(tok[0], tag))
      throw InputError(file, lines.lineNumber(), "node tag " + quoted(tok[0]) + " is not a number");
    // Tags equal to their position let the rest of the program reach node t at index t - 1 without
    // a lookup table.
    if (tag != i + 1)
      throw InputError(file, lines.lineNumber(),
                       "node tag " + std::to_string(tag) + " is not its position " +
                           std::to_string(i + 1) + "; node tags must run 1 to N in order");
    for (int a = 0; a < 3; ++a)
      if (!toReal(tok[1 + a], coords[a][i]))
        throw InputError(file, lines.lineNumber(),
                         std::string(AXES[a]) + " coordinate " + quoted(tok[1 + a]) +
                             " of node " + std::to_string(tag) + " is not a finite number");
  }
}

// Second pass over the element lines: domain rows and boundary rows, each
// with its own running counter.
void fillElements(const std::string& file, const Section& section, const char* end, FeModel& m) {
  LineReader lines(file, section.data, end, section.lineBefore);
  std::string_view line;
  std::string_view tok[MAX_TOKENS_PER_LINE];
  int ne = 0;
  int nb = 0;
  for (int i = 0; i < section.count; ++i) {
    lines.next(line);
    const int n = splitTokens(line, tok);
    int typ = 0;
    int grp = 0;
    const int first = readElementHead(lines, tok, n, typ, grp);
    // Completes the tag check on the fully split line. With a tag count of 4 and six tokens, first
    // is 7, beyond n = 6, and the error reports 7 - 3 = 4 tags.
    if (first > n) tagsMissing(lines, tok, first - 3);
    // Every other type becomes a boundary row, points included, and has to supply Nbpe node tags.
    const bool domain = typ == m.Type;
    const int need = domain ? m.Npe : m.Nbpe;
    // Only too few node tags are an error; surplus ones are ignored, since the loop below reads
    // just the first need tags.
    if (n - first < need)
      throw InputError(file, lines.lineNumber(),
                       "element " + std::string(tok[0]) + " of type " + std::to_string(typ) +
                           " has " + std::to_string(n - first) + " node tag(s), but " +
                           (domain ? "a domain" : "a boundary") + " row of this mesh needs " +
                           std::to_string(need));
    int* row = nullptr;
    if (domain) {
      // Holds because the first pass counted the same lines by the same type test, and Nb is the
      // remainder Nte - Ne.
      assert(ne < m.Ne);
      row = m.connect[ne++];
    } else {
      assert(nb < m.Nb);
      // Column 0 takes the group, so the node tags of a boundary row start at column 1.
      m.bconnect[nb][0] = grp;
      row = m.bconnect[nb++] + 1;
    }
    for (int k = 0; k < need; ++k) {
      int tag = 0;
      if (!toInt(tok[first + k], tag))
        throw InputError(file, lines.lineNumber(),
                         "node tag " + quoted(tok[first + k]) + " of element " +
                             std::string(tok[0]) + " is not a number");
      // The solver uses tag - 1 as an array index without a check of its own, so the range must be
      // enforced here. m.N is final at this point even if $Elements precedes $Nodes.
      if (tag < 1 || tag > m.N)
        throw InputError(file, lines.lineNumber(),
                         "element " + std::string(tok[0]) + " refers to node " +
                             std::to_string(tag) + ", but the mesh has " + std::to_string(m.N) +
                             " nodes");
      row[k] = tag;
    }
  }
}

// A row table of rows entries of width ints each, all pointing into one
// block (zero-filled if zero is set); row 0 points at the block's start (no
// block when rows is 0).
int** newRows(int rows, int width, bool zero) {
  // With rows 0 this is still a non-null table that deleteRows can free.
  int** table = new int*[rows]();
  if (rows == 0) return table;
  int* block = nullptr;
  try {
    // Multiplied as size_t because the product can exceed int: 300000000 rows of 8 entries make
    // 2400000000.
    const std::size_t size = static_cast<std::size_t>(rows) * static_cast<std::size_t>(width);
    block = zero ? new int[size]() : new int[size];
  } catch (...) {
    // The caller has not received the table yet, so it would leak if the block can't be allocated.
    delete[] table;
    throw;
  }
  // With width 3, row 2 starts at block + 6.
  for (int i = 0; i < rows; ++i) table[i] = block + static_cast<std::size_t>(i) * width;
  return table;
}

// rows must be the count given to newRows, since it decides whether a block exists. Row 0 must
// still point at the start of the block. A null table occurs when reading failed before the
// allocation.
void deleteRows(int** table, int rows) {
  if (!table) return;
  if (rows > 0) delete[] table[0];
  delete[] table;
}

// ----------------------------------------------------------- parameter file

enum class Key {
  None, Dt, Steps, E, Mu, Alpha, T, Time,
  DirichletGrps, DirichletVals, HeatFluxGrps, HeatFluxVals, ConvectionGrps, ConvectionVals
};

// Names are compared exactly, including case. None has no entry, so keyName gives an empty string
// for it.
const struct {
  const char* name;
  Key key;
} KEYS[] = {
    {"dt", Key::Dt},
    {"steps", Key::Steps},
    {"E", Key::E},
    {"mu", Key::Mu},
    {"alpha", Key::Alpha},
    {"T", Key::T},
    {"time", Key::Time},
    {"dirichletGrps", Key::DirichletGrps},
    {"dirichletVals", Key::DirichletVals},
    {"heatFluxGrps", Key::HeatFluxGrps},
    {"heatFluxVals", Key::HeatFluxVals},
    {"convectionGrps", Key::ConvectionGrps},
    {"convectionVals", Key::ConvectionVals},
};

const char* keyName(Key key) {
  for (const auto& k : KEYS)
    if (k.key == key) return k.name;
  return "";
}

// The key of a line: the last token equal to a key name, up to a "#" token.
// n becomes the number of tokens before the "#" or the end of the line.
Key findKey(const std::string_view* tok, int count, int& n) {
  // For the tokens "dt", "=", "0.5", "#", "E", n stops at 3 and the key is Dt; the E behind the
  // "#" is not seen. Only a token that is exactly "#" ends the search.
  Key key = Key::None;
  for (n = 0; n < count && tok[n] != "#"; ++n)
    for (const auto& k : KEYS)
      if (tok[n] == k.name) key = k.key;
  return key;
}

// View of one parameter line, valid until the next line is split into the same token array. Values
// are taken by position: token 1 is the separator, whose text is not checked, and values start at
// token 2.
struct ParameterLine {
  const LineReader& lines;
  const std::string_view* tok;
  int n;
  Key key;

  std::string_view value() const {
    if (n < 3)
      throw InputError(lines.file(), lines.lineNumber(), std::string(keyName(key)) + " has no value");
    return tok[2];
  }
  void checkListLine() const {
    // Keeps n - 2 from going negative below. A line with key and separator alone passes and yields
    // an empty list.
    if (n < 2)
      throw InputError(lines.file(), lines.lineNumber(),
                       std::string(keyName(key)) + " needs a separator before its values");
  }
  [[noreturn]] void notANumber(std::string_view token, const char* kind) const {
    throw InputError(lines.file(), lines.lineNumber(),
                     "value " + quoted(token) + " of " + keyName(key) + " is not " + kind);
  }
  double real(std::string_view token) const {
    double v = 0.0;
    if (!toReal(token, v)) notANumber(token, "a finite number");
    return v;
  }
  int integer(std::string_view token) const {
    int v = 0;
    if (!toInt(token, v)) notANumber(token, "an integer");
    return v;
  }
  // The values after the separator as a new array of n - 2 entries; the
  // earlier list of the same key is released.
  void intList(int*& list, int& count) const {
    checkListLine();
    int values[MAX_TOKENS_PER_LINE];
    // All values are converted before the old list is released, so a bad token throws while the
    // member still points at a valid array. The local buffer suffices because n can't exceed the
    // size of the token array.
    for (int i = 0; i < n - 2; ++i) values[i] = integer(tok[i + 2]);
    delete[] list;
    list = new int[n - 2];
    std::copy(values, values + n - 2, list);
    count = n - 2;
  }
  // Same scheme as intList. For the value lists, count is a field of ParameterCounts, not a member
  // of the model, and is compared with the group count later.
  void realList(double*& list, int& count) const {
    checkListLine();
    double values[MAX_TOKENS_PER_LINE];
    for (int i = 0; i < n - 2; ++i) values[i] = real(tok[i + 2]);
    delete[] list;
    list = new double[n - 2];
    std::copy(values, values + n - 2, list);
    count = n - 2;
  }
};

// --------------------------------------------------------------- banner

const char* const STAR_LINE = "**************************************************************";
const char* const FRAME_LINE = "*                                                            *";

// A banner text line: "* ", the text, spaces up to column 61, "*".
std::string framed(const std::string& text) {
  std::string line = "* " + text;
  // resize cuts as well as pads: text beyond 59 characters loses its end, and the line stays 62
  // wide with the closing star.
  line.resize(61, ' ');
  return line + "*";
}

}  // namespace

// ------------------------------------------------------------------ FeModel

void FeModel::clearRecord(char* file) {
  // Only the pointer is stored, so the caller's path has to outlive the record.
  model = file;
  Dim = N = Nte = Ne = Nb = Ng = Npe = Nbpe = Type = bType = 0;
  // Null pointers let deleteModel run after a failure at any stage of reading, as deleting null
  // does nothing.
  xpoints = ypoints = zpoints = nullptr;
  connect = bconnect = nullptr;
  E = mu = alpha = T = dt = 0.0;
  steps = 0;
  time = false;
  nDirGrps = nHFGrps = nCGrps = 0;
  dirichletGrps = heatFluxGrps = convectionGrps = nullptr;
  dirichletVals = heatFluxVals = convectionVals = nullptr;
}

FeModel::FeModel(char* file) {
  clearRecord(file);
  // The text is needed only until the constructor ends, because the record keeps numbers and no
  // pointers into it.
  const FileText text(file);
  if (!text.ok()) throw InputError(file, 0, "cannot open the mesh file");
  readMesh(text.data(), text.size());
}

// The bytes at data need to last only for this call, but the file string is kept by pointer.
FeModel::FeModel(char* file, const char* data, std::size_t size) {
  clearRecord(file);
  readMesh(data, size);
}

void FeModel::readMesh(const char* data, std::size_t size) {
  const std::string file(model);
  const char* const end = data + size;
  try {
    const MeshLayout layout = countMesh(file, data, end, *this);
    Nb = Nte - Ne;
    // Rows take the kind's classic node count: code 10 its first eight nodes.
    const ElementKind* kind = findDomainKind(Type);
    // An unsupported type is not an error here: the counts stay available for the summary, and
    // runThermalSolver rejects the model afterwards because Npe is 0.
    Npe = kind ? kind->Npe : 0;
    Nbpe = kind ? facetKind(*kind)->Npe : 0;
    bType = kind ? kind->boundaryCode : 0;
    Dim = kind ? kind->nDim : 0;
    xpoints = new double[N];
    ypoints = new double[N];
    zpoints = new double[N];
    connect = newRows(Ne, Npe, !kind);  // pass 2 fills every row of a supported kind
    // One entry more than Nbpe for the group. Without a supported kind the rows hold just that
    // entry, and zero-filling gives it a defined value since no element pass follows.
    bconnect = newRows(Nb, Nbpe + 1, !kind);
    fillNodes(file, layout.nodes, end, *this);
    if (kind) fillElements(file, layout.elements, end, *this);  // else nothing is stored
  } catch (...) {
    // An exception from the constructor leaves the caller without an object, so nobody else could
    // release the arrays.
    deleteModel();
    throw;
  }
}

// The pointers are not reset, so it may run once per record. Copies share the arrays and must not
// use them afterwards.
void FeModel::deleteModel() {
  delete[] xpoints;
  delete[] ypoints;
  delete[] zpoints;
  deleteRows(connect, Ne);
  deleteRows(bconnect, Nb);
  delete[] dirichletGrps;
  delete[] dirichletVals;
  delete[] heatFluxGrps;
  delete[] heatFluxVals;
  delete[] convectionGrps;
  delete[] convectionVals;
}

void FeModel::readModel() {
  const FileText text(PARAMETER_FILE);
  if (!text.ok()) throw InputError(PARAMETER_FILE, 0, "cannot open the parameter file");
  // A malformed line throws before anything is printed, whereas incomplete parameters are reported
  // after the summary.
  const ParameterCounts counts = readParameters(text.data(), text.size());
  display();
  checkParameters(counts);
}

ParameterCounts FeModel::readParameters(const char* data, std::size_t size) {
  // Starting from zero means that a key left out of the text doesn't keep a value from an earlier
  // call. The list pointers stay, so that intList and realList can release the old arrays.
  E = mu = alpha = T = dt = 0.0;
  steps = 0;
  time = false;
  nDirGrps = nHFGrps = nCGrps = 0;
  ParameterCounts counts;
  const std::string file(PARAMETER_FILE);
  LineReader lines(file, data, data + size);
  std::string_view line;
  std::string_view tok[MAX_TOKENS_PER_LINE];
  while (lines.next(line)) {
    ParameterLine p{lines, tok, 0, Key::None};
    // splitTokens refills tok, which p already points at, and findKey sets p.n; both must happen
    // before any value is read through p.
    p.key = findKey(tok, splitTokens(line, tok), p.n);
    switch (p.key) {
      // Blank lines, comments and lines without a known key are ignored.
      case Key::None: break;
      case Key::Dt: dt = p.real(p.value()); counts.hasDt = true; break;
      case Key::Steps: steps = p.integer(p.value()); counts.hasSteps = true; break;
      case Key::E: E = p.real(p.value()); break;
      case Key::Mu: mu = p.real(p.value()); break;
      case Key::Alpha: alpha = p.real(p.value()); break;
      case Key::T: T = p.real(p.value()); break;
      // Anything but exactly "true" means a steady run and raises no error.
      case Key::Time: time = p.value() == "true"; break;
      case Key::DirichletGrps: p.intList(dirichletGrps, nDirGrps); break;
      case Key::DirichletVals: p.realList(dirichletVals, counts.nDirVals); break;
      case Key::HeatFluxGrps: p.intList(heatFluxGrps, nHFGrps); break;
      case Key::HeatFluxVals: p.realList(heatFluxVals, counts.nHFVals); break;
      case Key::ConvectionGrps: p.intList(convectionGrps, nCGrps); break;
      case Key::ConvectionVals: p.realList(convectionVals, counts.nCVals); break;
    }
  }
  return counts;
}

void FeModel::checkParameters(const ParameterCounts& counts) const {
  const struct {
    const char* vals;
    int nVals;
    const char* grps;
    int nGrps;
  } lists[] = {
      {"dirichletVals", counts.nDirVals, "dirichletGrps", nDirGrps},
      {"heatFluxVals", counts.nHFVals, "heatFluxGrps", nHFGrps},
      {"convectionVals", counts.nCVals, "convectionGrps", nCGrps},
  };
  for (const auto& l : lists)
    if (l.nVals < l.nGrps)
      throw InputError(PARAMETER_FILE, 0,
                       std::string(l.vals) + " has " + std::to_string(l.nVals) + " values, but " +
                           l.grps + " has " + std::to_string(l.nGrps) + " groups");
  // Tests whether the key occurred, not its value, so an explicit 0 is told apart from a missing
  // line. A steady run needs neither dt nor steps.
  if (time && !counts.hasDt)
    throw InputError(PARAMETER_FILE, 0, "time is true, but dt is not given");
  if (time && !counts.hasSteps)
    throw InputError(PARAMETER_FILE, 0, "time is true, but steps is not given");
}

void FeModel::display() {
  const std::string lines[] = {
      STAR_LINE,
      FRAME_LINE,
      framed("Finite element solver for the heat equation"),
      framed("Authors: the thermal_solver developers"),
      framed("Version of 2026-12-22"),
      FRAME_LINE,
      FRAME_LINE,
      "* This code uses gmsh (.msh) ASCII files for mesh input. As  *",
      "* per the gmsh standard, mesh elements are coded as:         *",
      FRAME_LINE,
      "* Linear Line (1D) --------------------------------- 1       *",
      "* Linear Triangles (2D) ---------------------------- 2       *",
      "* Linear Quadrangles (2D) -------------------------- 3       *",
      "* Linear Tetrahedra (3D) --------------------------- 4       *",
      "* Quadratic Line (1D) ------------------------------ 8       *",
      "* Quadratic Triangles (2D) ------------------------- 9       *",
      "* Quadratic Quadrangles (2D) ----------------------- 10      *",
      "* Quadratic Tetrahedra (3D) ------------------------ 11      *",
      FRAME_LINE,
      STAR_LINE,
      FRAME_LINE,
  };
  // These 21 lines, the nine counts and the two closing lines make up the 32 lines of the summary.
  for (const std::string& line : lines) std::cout << line << std::endl;
  // Each name gives the number of blanks after a value, fewer for longer labels. Values are not
  // padded, so the closing star shifts with their digits.
  const std::string closing46(46, ' ');
  const std::string closing44(44, ' ');
  const std::string closing42(42, ' ');
  const std::string closing40(40, ' ');
  std::cout << "* Np = " << N << closing46 << "*" << std::endl;
  std::cout << "* Nte = " << Nte << closing44 << "*" << std::endl;
  std::cout << "* Ne = " << Ne << closing46 << "*" << std::endl;
  std::cout << "* Nb = " << Nb << closing46 << "*" << std::endl;
  std::cout << "* Ng = " << Ng << closing46 << "*" << std::endl;
  std::cout << "* Npe = " << Npe << closing44 << "*" << std::endl;
  std::cout << "* Nbpe = " << Nbpe << closing42 << "*" << std::endl;
  std::cout << "* Type = " << Type << closing42 << "*" << std::endl;
  std::cout << "* bType = " << bType << closing40 << "*" << std::endl;
  std::cout << FRAME_LINE << std::endl;
  std::cout << STAR_LINE << std::endl;
}
