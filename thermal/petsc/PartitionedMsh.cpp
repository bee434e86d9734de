// Partitioned MSH 4.1, text and binary.
//
// $PartitionedEntities: numPartitions; numGhostEntities and (tag,
//   partition) pairs; counts of points, curves, surfaces, volumes; each
//   entity with its tag, parent dimension and tag, its partitions, its
//   position or bounding box, its physical tags and (curves and up) its
//   bounding entities. Node and element blocks refer to these entities.
// $Nodes and $Elements as in an unpartitioned file; a rank decodes the
// blocks of entities in its partitions and skips the others (text: by
// whole lines, binary: by their sizes).

#include "petsc/PartitionedMsh.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/Error.h"
#include "mesh/MappedFile.h"
#include "mesh/MshSections.h"
#include "petsc/MeshParts.h"

namespace thermal {
namespace {

using msh::FileContext;
using msh::failAt;
using msh::MAX_TAG;
using msh::Scanner;

// Indexed by dimension, so entityName needs dim in 0 .. 3. The text readers bound it with
// integerIn; the binary readers test a block's dim before anything names the entity.
const char* const ENTITY_WORD[4] = {"point", "curve", "surface", "volume"};

std::string entityName(int dim, std::int64_t tag) { return std::string(ENTITY_WORD[dim]) + " " + std::to_string(tag); }

// One entity of $PartitionedEntities.
struct PartEntity {
  // dim and parentDim differ for an entity that partitioning created: a surface between two volume
  // partitions has dim 2 and parentDim 3, while a part of an original surface has 2 and 2.
  // keepElements tells them apart by this.
  int dim = 0;
  int parentDim = 0;
  // Numbered from 1, as in the file. An entity on a partition boundary lists several, and then
  // each rank that holds one of them reads its node blocks.
  std::vector<int> partitions;
};

// Reads one rank's partitions from a file held in memory, without exchanging anything with other
// ranks. run goes through the sections in file order, and each depends on the ones before:
// $PartitionedEntities fills entityIndex_ and entities_, by which node and element blocks are kept
// or skipped; $Nodes fills mesh_ and index_, by which element nodes are resolved. Kept elements
// gather in elements_ and become the mesh's lists only at the end. Failures are thrown as
// ParseFailure with a byte offset, and run turns them into an InputError naming the file. An
// object serves one run.
class PartitionReader {
public:
  PartitionReader(const char* data, std::size_t size, int rank, int ranks)
      : s_(data, data, data + size), rank_(rank), ranks_(ranks) {
    file_.base = data;
    file_.size = size;
  }

  PartitionedRead run(const std::string& path) {
    try {
      mesh_.file = path;
      readFormat();
      readSections();
      PartitionedRead result;
      // The count is the file's, not the rank's, so it is the same on every rank, including those
      // that hold no partition.
      result.partitionCount = partitionCount_;
      // A rank can end up without elements, for instance when there are more ranks than
      // partitions. It then gets an empty mesh whose offset arrays still hold their leading 0, the
      // form that compressed rows of no elements have.
      if (elements_.size() > 0) {
        msh::buildElementLists(elements_, mesh_);
        result.mesh = usedNodesOnly(mesh_);
      } else {
        result.mesh.file = path;
        result.mesh.cells.offset.assign(1, 0);
        result.mesh.pieces.offset.assign(1, 0);
      }
      // Set after both branches, so that a rank without elements knows the group names too.
      result.mesh.groupNames = mesh_.groupNames;
      return result;
    } catch (const msh::ParseFailure& f) {
      throw located(f, path);
    }
  }

private:
  void readFormat();
  void readSections();
  void readPhysicalNames();
  void readPartitionedEntities();
  void readTextEntityList(int dim);
  void readBinaryEntityList(int dim);
  void addEntity(int dim, std::int64_t tag, int parentDim, std::vector<int>&& partitions,
                 std::vector<std::int32_t>&& groups, std::size_t at);
  void readTextNodes(std::size_t sectionAt);
  void readBinaryNodes();
  void readTextElements(std::size_t sectionAt);
  void readBinaryElements();
  void skipSection(const std::string& name, std::size_t at);

  // The index of an entity of a node or element block; fails when
  // $PartitionedEntities does not list it.
  std::int32_t blockEntity(int dim, std::int64_t tag, std::size_t at) const;
  bool mine(std::int32_t entity) const;
  // A block of elements the rank keeps: its own, and not on a partition
  // boundary.
  bool keepElements(std::int32_t entity) const { return mine(entity) && entities_[entity].parentDim == entities_[entity].dim; }
  const ElementKind& checkedKind(std::size_t at, int dim, std::int64_t entityTag, std::int64_t type, std::int64_t firstTag) const;
  void storeElement(const ElementKind& kind, std::int32_t entity, std::int64_t tag);

  static Mesh usedNodesOnly(const Mesh& mesh);
  InputError located(const msh::ParseFailure& f, const std::string& path) const;

  FileContext file_;
  Scanner s_;
  int rank_, ranks_;
  // Where binary data begin. It stays NO_OFFSET in a text file, and located compares failure
  // offsets with it to choose between a line number and a byte position.
  std::size_t binaryFrom_ = msh::NO_OFFSET;
  int partitionCount_ = 0;
  // Partition numbers from 1, filled from partitionsOfRank once the partition count is known.
  std::set<int> myPartitions_;
  // Keyed by (dimension, tag), because tags are distinct only within one dimension: point 1 and
  // curve 1 are two entities.
  std::map<std::pair<int, int>, std::int32_t> entityIndex_;
  // Runs parallel to elements_.entityGroups: one index gives an entity here and its physical
  // groups there. addEntity is the one place that extends them, and it extends both.
  std::vector<PartEntity> entities_;
  Mesh mesh_;
  // Finds a node's index in mesh_ from its tag. It knows only the nodes of kept blocks, so a kept
  // element may refer to no others.
  msh::NodeIndex index_;
  msh::FileElements elements_;
};

// Leaves the scanner after $EndMeshFormat with file_.binary and file_.swap settled; every later
// binary read relies on these two.
void PartitionReader::readFormat() {
  if (!s_.atMarker("$MeshFormat")) s_.fail("not a Gmsh mesh file: it does not start with $MeshFormat");
  s_.skipLine();
  s_.skipBlanks();
  const std::size_t versionAt = s_.offset();
  const std::string version(s_.word());
  if (version != "4.1")
    failAt(versionAt, "a partitioned mesh must be MSH 4.1, not " + (version.empty() ? std::string("(none)") : version) +
                          " (gmsh -part N -format msh41)");
  file_.version = 4;
  file_.binary = s_.integerIn("file type", 0, 1) == 1;
  s_.skipBlanks();
  const std::size_t sizeAt = s_.offset();
  const std::int64_t dataSize = s_.integer("data size");
  if (dataSize != 8)
    failAt(sizeAt, "data size " + std::to_string(dataSize) + " is not supported (only 8, as gmsh writes it)");
  s_.endLine("the format line");
  if (file_.binary) {
    binaryFrom_ = s_.offset();
    // Read without swapping, since the byte order is what this value decides. A 1 written in the
    // other order reads as 16777216, which byteSwapped turns back into 1; swap is then set for all
    // later values.
    const std::int32_t one = s_.value<std::int32_t>(false, "the binary marker");
    if (one != 1 && msh::byteSwapped(one) != 1)
      failAt(binaryFrom_, "binary marker is " + std::to_string(one) + ", not 1 in either byte order");
    file_.swap = one != 1;
  }
  s_.expectMarker("$EndMeshFormat", nullptr);
}

// The loop holds to the order the readers need: partitioned entities before nodes, nodes before
// elements. Sections it does not know are passed over by their end marker. A missing $Nodes or
// $Elements can only be told at the end of the file, hence a failure without an offset.
void PartitionReader::readSections() {
  bool haveNodes = false, haveElements = false;
  for (s_.skipWhitespace(); !s_.atEnd(); s_.skipWhitespace()) {
    const std::size_t at = s_.offset();
    if (*s_.pos() != '$') s_.fail("expected a section marker such as $Nodes, found " + msh::quoteToken(s_.pos(), s_.end()));
    const std::string name(s_.word().substr(1));
    s_.endLine("the section marker");
    if (name == "PhysicalNames") {
      readPhysicalNames();
    } else if (name == "Entities") {
      // the unpartitioned entities: their groups come again with the
      // partitioned ones, which the blocks refer to
      msh::Entities originals;
      msh::readEntities4(s_, file_, originals);
    } else if (name == "PartitionedEntities") {
      readPartitionedEntities();
    } else if (name == "Nodes") {
      // partitionCount_ doubles as the sign that $PartitionedEntities has been read: it starts at
      // 0, and that section fails on a count below 1.
      if (partitionCount_ == 0) failAt(at, "$Nodes comes before $PartitionedEntities");
      if (haveNodes) failAt(at, "second $Nodes section");
      if (file_.binary) readBinaryNodes();
      else readTextNodes(at);
      haveNodes = true;
    } else if (name == "Elements") {
      if (!haveNodes) failAt(at, "$Elements comes before $Nodes");
      if (haveElements) failAt(at, "second $Elements section");
      if (file_.binary) readBinaryElements();
      else readTextElements(at);
      haveElements = true;
    } else if (name.compare(0, 3, "End") == 0) {
      // Each reader consumes its own end marker, so one met here has no opening marker before it.
      failAt(at, "$" + name + " closes no open section");
    } else {
      skipSection(name, at);
    }
  }
  if (!haveNodes) failAt(msh::NO_OFFSET, "the file has no $Nodes section");
  if (!haveElements) failAt(msh::NO_OFFSET, "the file has no $Elements section");
}

// count, then per line: dim tag "name" (text in binary files too).
void PartitionReader::readPhysicalNames() {
  const std::int64_t n = s_.integerIn("number of physical names", 0, MAX_TAG);
  s_.endLine("the number of physical names");
  for (std::int64_t i = 0; i < n; ++i) {
    s_.skipWhitespace();
    const std::size_t at = s_.offset();
    const int dim = static_cast<int>(s_.integerIn("physical dimension", 0, 3));
    const int tag = static_cast<int>(s_.integerIn("physical tag", 1, 0x7fffffff));
    s_.skipBlanks();
    if (s_.atEnd() || *s_.pos() != '"') s_.fail("physical name must be in double quotes");
    const char* begin = s_.pos() + 1;
    const char* end = begin;
    while (end < s_.end() && *end != '"' && *end != '\n') ++end;
    // The search stops at the end of the line as well, so a missing quote fails on its own line
    // and does not swallow the following names. An empty name, "", passes.
    if (end >= s_.end() || *end != '"') s_.fail("physical name has no closing double quote");
    s_.seek(end + 1);
    s_.endLine("the physical name");
    // emplace leaves an existing entry alone and reports it through second, so a repeated
    // (dimension, tag) pair fails even when both names agree.
    if (!mesh_.groupNames.emplace(std::make_pair(dim, tag), std::string(begin, end)).second)
      failAt(at, "physical group " + std::to_string(tag) + " of dimension " + std::to_string(dim) + " is named twice");
  }
  s_.expectMarker("$EndPhysicalNames", "wrong number of names?");
}

// --- $PartitionedEntities ----------------------------------------------------------

void PartitionReader::addEntity(int dim, std::int64_t tag, int parentDim, std::vector<int>&& partitions,
                                std::vector<std::int32_t>&& groups, std::size_t at) {
  // An entity is cut from a parent of its own or a higher dimension: a curve (1) may have parent
  // dimension 1, 2 or 3, not 0.
  if (parentDim < dim || parentDim > 3)
    failAt(at, "parent dimension " + std::to_string(parentDim) + " of " + entityName(dim, tag) + " is not between " +
                   std::to_string(dim) + " and 3");
  // The text reader has already bounded each partition by integerIn; for binary files this is the
  // first range check.
  for (const int p : partitions)
    if (p < 1 || p > partitionCount_)
      failAt(at, entityName(dim, tag) + " lies in partition " + std::to_string(p) + ", but the file has " +
                     std::to_string(partitionCount_));
  // The new entity's index is the size of entities_ before the push below. Adding to the map first
  // lets a duplicate fail before either list has grown.
  const auto [it, fresh] =
      entityIndex_.emplace(std::make_pair(dim, static_cast<int>(tag)), static_cast<std::int32_t>(entities_.size()));
  if (!fresh) failAt(at, entityName(dim, tag) + " is listed twice in $PartitionedEntities");
  entities_.push_back({dim, parentDim, std::move(partitions)});
  elements_.entityGroups.push_back(std::move(groups));
}

void PartitionReader::readTextEntityList(int dim) {
  s_.skipWhitespace();
  const std::size_t at = s_.offset();
  // The bounds keep the tag within an int, the type of the key in entityIndex_, so the cast in
  // addEntity loses nothing.
  const std::int64_t tag = s_.integerIn("entity tag", -0x7fffffff, 0x7fffffff);
  const int parentDim = static_cast<int>(s_.integerIn("parent dimension", 0, 3));
  // The parent's tag, the coordinates and the bounding entities are not used. They are still
  // parsed, since the fields after them are found only by reading past them, and a malformed one
  // fails here with its own name.
  s_.integer("parent tag");
  const std::int64_t np = s_.integerIn("number of partitions", 1, partitionCount_);
  std::vector<int> partitions;
  for (std::int64_t k = 0; k < np; ++k) partitions.push_back(static_cast<int>(s_.integerIn("partition", 1, partitionCount_)));
  for (int k = 0; k < (dim == 0 ? 3 : 6); ++k) s_.real(dim == 0 ? "point coordinate" : "bounding box coordinate");
  const std::int64_t nPhysical = s_.integerIn("number of physical tags", 0, MAX_TAG);
  std::vector<std::int32_t> groups;
  for (std::int64_t k = 0; k < nPhysical; ++k)
    groups.push_back(static_cast<std::int32_t>(s_.integerIn("physical tag", -0x7fffffff, 0x7fffffff)));
  // Points have no list of bounding entities in the format; reading a count for them would run
  // into the end of the line.
  if (dim > 0) {
    const std::int64_t nb = s_.integerIn("number of bounding entities", 0, MAX_TAG);
    for (std::int64_t k = 0; k < nb; ++k) s_.integer("bounding entity tag");
  }
  s_.endLine("the entity");
  addEntity(dim, tag, parentDim, std::move(partitions), std::move(groups), at);
}

// A count of 4-byte values that must fit in the bytes left.
std::uint64_t checkedIntCount(Scanner& s, const FileContext& file, const char* what) {
  const std::uint64_t n = s.value<std::uint64_t>(file.swap, what);
  // The division avoids overflow in 4 * n for a huge count; asking for one byte more than is left
  // makes need fail. With 10 bytes left, n = 3 exceeds 10 / 4 = 2 and asks for 11, while n = 2
  // asks for 8 and passes. Callers size vectors by n, so this has to come before they allocate.
  s.need(n > s.remaining() / 4 ? s.remaining() + 1 : 4 * n, what);
  return n;
}

void PartitionReader::readBinaryEntityList(int dim) {
  const std::size_t at = s_.offset();
  const std::int32_t tag = s_.value<std::int32_t>(file_.swap, "an entity tag");
  const std::int32_t parentDim = s_.value<std::int32_t>(file_.swap, "an entity");
  s_.value<std::int32_t>(file_.swap, "an entity");
  const std::uint64_t np = checkedIntCount(s_, file_, "the partitions of an entity");
  std::vector<int> partitions(np);
  for (int& p : partitions) p = s_.value<std::int32_t>(file_.swap, "a partition");
  // 3 doubles (24 bytes) for a point's position, 6 (48 bytes) for the bounding box of the others;
  // skipped unread.
  const std::size_t box = 8 * (dim == 0 ? 3 : 6);
  s_.need(box, "an entity");
  s_.advance(box);
  const std::uint64_t nPhysical = checkedIntCount(s_, file_, "the physical tags of an entity");
  std::vector<std::int32_t> groups(nPhysical);
  for (std::int32_t& g : groups) g = s_.value<std::int32_t>(file_.swap, "a physical tag");
  // The count has been checked against the bytes left, so the advance stays inside the data.
  if (dim > 0) s_.advance(4 * checkedIntCount(s_, file_, "the bounding entities of an entity"));
  if (parentDim < 0 || parentDim > 3)
    failAt(at, "parent dimension " + std::to_string(parentDim) + " is not between 0 and 3");
  addEntity(dim, tag, parentDim, std::move(partitions), std::move(groups), at);
}

void PartitionReader::readPartitionedEntities() {
  const std::size_t at = s_.offset();
  std::uint64_t counts[4];
  if (file_.binary) {
    partitionCount_ = static_cast<int>(std::min<std::uint64_t>(s_.value<std::uint64_t>(file_.swap, "the partition count"), 0x7fffffff));
    const std::uint64_t ghosts = s_.value<std::uint64_t>(file_.swap, "the ghost entity count");
    // A ghost entry is a pair of 4-byte integers. As in checkedIntCount, the division guards 8 *
    // ghosts against overflow.
    s_.need(ghosts > s_.remaining() / 8 ? s_.remaining() + 1 : 8 * ghosts, "the ghost entities");
    s_.advance(8 * ghosts);
    for (std::uint64_t& c : counts) c = s_.value<std::uint64_t>(file_.swap, "the entity counts");
  } else {
    partitionCount_ = static_cast<int>(s_.integerIn("number of partitions", 1, 0x7fffffff));
    s_.endLine("the number of partitions");
    const std::int64_t ghosts = s_.integerIn("number of ghost entities", 0, MAX_TAG);
    for (std::int64_t k = 0; k < 2 * ghosts; ++k) s_.integer(k % 2 ? "ghost partition" : "ghost entity tag");
    s_.endLine("the ghost entities");
    for (std::uint64_t& c : counts) c = static_cast<std::uint64_t>(s_.integerIn("entity count", 0, MAX_TAG));
    s_.endLine("the entity counts");
  }
  // Only a binary count can fail here; the text branch has already required at least 1.
  if (partitionCount_ < 1) failAt(at, "the number of partitions must be at least 1");
  // Needs the final partition count, and has to be done before the first node block asks mine.
  for (const int p : partitionsOfRank(partitionCount_, rank_, ranks_)) myPartitions_.insert(p);
  for (int dim = 0; dim < 4; ++dim) {
    // Rejects an impossible count before the loop starts. The size is a lower bound for one
    // entity: in binary the tag, parent dimension, parent tag and partition count alone take 3 * 4
    // + 8 = 20 bytes.
    msh::checkCountFits(at, "entity count", counts[dim], file_.binary ? 20 : 10, s_.remaining());
    for (std::uint64_t i = 0; i < counts[dim]; ++i) {
      if (file_.binary) readBinaryEntityList(dim);
      else readTextEntityList(dim);
    }
  }
  s_.expectMarker("$EndPartitionedEntities", "wrong entity counts?");
}

// The result indexes both entities_ and elements_.entityGroups. Callers ask only for blocks that
// are not empty, so an empty block may name an unlisted entity without failing.
std::int32_t PartitionReader::blockEntity(int dim, std::int64_t tag, std::size_t at) const {
  const auto it = entityIndex_.find({dim, static_cast<int>(tag)});
  if (it == entityIndex_.end())
    failAt(at, "block refers to " + entityName(dim, tag) + ", which $PartitionedEntities does not list");
  return it->second;
}

// One shared partition is enough. An entity in partitions 1 and 3 is kept by the rank of each,
// which is how nodes on a partition boundary reach both sides.
bool PartitionReader::mine(std::int32_t entity) const {
  for (const int p : entities_[static_cast<std::size_t>(entity)].partitions)
    if (myPartitions_.count(p)) return true;
  return false;
}

// --- $Nodes --------------------------------------------------------------------------

void PartitionReader::readTextNodes(std::size_t sectionAt) {
  s_.skipBlanks();
  const std::int64_t blocks = s_.integerIn("number of node blocks", 0, MAX_TAG);
  // Only the block count steers the reading. The total and the tag range are parsed and dropped,
  // as this rank keeps only part of the nodes.
  s_.integerIn("node count", 0, MAX_TAG);
  s_.integer("smallest node tag");
  s_.integer("largest node tag");
  s_.endLine("the node counts");
  const char* begin = s_.pos();
  // Finding the end first bounds the line index and every block scanner, so a wrong count in a
  // block cannot carry the reading into the next section.
  const char* end = msh::findMarkerLine(begin, s_.end(), "$EndNodes");
  if (!end) failAt(sectionAt, "$Nodes is not closed by $EndNodes (is the file truncated?)");
  const msh::LineIndex lines(begin, end, file_.chunkBytes);
  msh::FileNodes nodes;
  const char* q = begin;
  for (std::int64_t b = 0; b < blocks; ++b) {
    Scanner h(file_.base, q, end);
    const std::size_t blockAt = h.offset();
    const int dim = static_cast<int>(h.integerIn("entity dimension", 0, 3));
    const std::int64_t tag = h.integer("entity tag");
    const bool parametric = h.integerIn("parametric flag", 0, 1) == 1;
    const std::int64_t inBlock = h.integerIn("number of nodes in the block", 0, msh::MAX_NODES);
    h.endLine("the node block header");
    const std::size_t k = static_cast<std::size_t>(inBlock);
    // A block is its header, k lines of tags and then k lines of coordinates, so the next header
    // is 2k lines on: 6 lines for 3 nodes. Stepping by lines lets a block of another rank pass
    // without its numbers being parsed or checked.
    const char* tagsEnd = lines.skip(h.pos(), k);
    const char* rowsEnd = tagsEnd ? lines.skip(tagsEnd, k) : nullptr;
    if (!rowsEnd) failAt(blockAt, "block of " + std::to_string(inBlock) + " nodes runs past $EndNodes (wrong count?)");
    // Testing k first keeps empty blocks from being looked up at all.
    if (k > 0 && mine(blockEntity(dim, tag, blockAt))) {
      const std::size_t first = nodes.tag.size();
      // Written as a subtraction because first never exceeds MAX_NODES, whereas first + k is what
      // the test has to bound before the arrays grow.
      if (k > static_cast<std::size_t>(msh::MAX_NODES) - first) failAt(blockAt, "more nodes than 32-bit indices number");
      // Noted before the tags are read: the run begins at node first, and its tags begin at this
      // file offset. The binary reader passes 8, the width of a tag, where text has 0.
      nodes.runs.push_back({first, h.offset(), 0});
      nodes.resize(first + k);
      for (std::size_t i = 0; i < k; ++i) {
        nodes.tag[first + i] = h.integerIn("node tag", 1, MAX_TAG);
        h.endLine("the node tag");
      }
      for (std::size_t i = 0; i < k; ++i) {
        double* x = &nodes.xyz[3 * (first + i)];
        x[0] = h.real("x coordinate");
        x[1] = h.real("y coordinate");
        x[2] = h.real("z coordinate");
        // A parametric block adds one value for each dimension of its entity: none for a point,
        // two on a surface. They are read only to reach the end of the line.
        for (int v = 0; v < (parametric ? dim : 0); ++v) h.real("parametric coordinate");
        h.endLine("the node coordinates");
      }
    }
    q = rowsEnd;
  }
  // The blocks must end exactly at $EndNodes. With a block count of 2 in a file that has 3 blocks,
  // q stops at the third header and fails here.
  if (q != end) failAt(s_.offsetOf(q), "unexpected line after the last node block (wrong block count?)");
  msh::placeNodes(std::move(nodes), file_.base, file_.size, mesh_);
  // Built from the tags as placeNodes left them in mesh_, so it must follow that call; the element
  // readers need it complete.
  index_ = msh::NodeIndex(mesh_.nodeTag);
  s_.seek(end);
  s_.expectMarker("$EndNodes", nullptr);
}

void PartitionReader::readBinaryNodes() {
  const std::uint64_t blocks = s_.value<std::uint64_t>(file_.swap, "the node counts");
  // The node count and the smallest and largest tag, read past and not used.
  for (int k = 0; k < 3; ++k) s_.value<std::uint64_t>(file_.swap, "the node counts");
  msh::checkCountFits(s_.offset(), "number of node blocks", blocks, 20, s_.remaining());
  msh::FileNodes nodes;
  for (std::uint64_t b = 0; b < blocks; ++b) {
    const std::size_t at = s_.offset();
    // Covers the four reads below, 3 * 4 + 8 = 20 bytes, so that a truncated file is reported as
    // lacking a block header.
    s_.need(20, "a node block header");
    const std::int32_t dim = s_.value<std::int32_t>(file_.swap, "");
    const std::int32_t tag = s_.value<std::int32_t>(file_.swap, "");
    const std::int32_t parametric = s_.value<std::int32_t>(file_.swap, "");
    const std::uint64_t inBlock = s_.value<std::uint64_t>(file_.swap, "");
    // Has to come before dim is used to count parametric values and to name the entity.
    if (dim < 0 || dim > 3) failAt(at, "entity dimension must be between 0 and 3, not " + std::to_string(dim));
    if (parametric != 0 && parametric != 1)
      failAt(at + 8, "parametric flag must be 0 or 1, not " + std::to_string(parametric));
    const int values = 3 + (parametric ? dim : 0);
    // A node takes 8 bytes for its tag and 8 for each value: 48 on a parametric surface, with 3 +
    // 2 values. The check also bounds the products of k below. The count itself lies at + 12,
    // after three 4-byte integers.
    msh::checkCountFits(at + 12, "number of nodes in the block", inBlock, 8 * static_cast<std::uint64_t>(1 + values),
                        s_.remaining());
    const std::size_t k = static_cast<std::size_t>(inBlock);
    if (k > 0 && mine(blockEntity(dim, tag, at))) {
      const std::size_t first = nodes.tag.size();
      if (k > static_cast<std::size_t>(msh::MAX_NODES) - first) failAt(at, "more nodes than 32-bit indices number");
      nodes.runs.push_back({first, s_.offset(), 8});
      nodes.resize(first + k);
      const char* tags = s_.pos();
      // All k tags come first, then all coordinate rows; tag i and row i belong to one node.
      const char* rows = tags + 8 * k;
      for (std::size_t i = 0; i < k; ++i) {
        const std::uint64_t t = msh::load<std::uint64_t>(tags + 8 * i, file_.swap);
        // Tested while still unsigned: a value with the top bit set would turn negative in the
        // cast to a signed tag.
        if (t < 1 || t > static_cast<std::uint64_t>(MAX_TAG))
          failAt(s_.offsetOf(tags + 8 * i), "node tag must be at least 1, not " + std::to_string(t));
        nodes.tag[first + i] = static_cast<std::int64_t>(t);
        const char* row = rows + 8 * static_cast<std::size_t>(values) * i;
        for (int d = 0; d < 3; ++d) {
          const double x = msh::load<double>(row + 8 * d, file_.swap);
          // A binary double can hold any bit pattern, so infinities and NaN are refused here,
          // before they enter the mesh.
          if (!std::isfinite(x))
            failAt(s_.offsetOf(row + 8 * d), "coordinate of node " + std::to_string(t) + " is not finite");
          nodes.xyz[3 * (first + i) + static_cast<std::size_t>(d)] = x;
        }
      }
    }
    // Done for kept and skipped blocks alike: the kept branch reads through pointers and leaves
    // the scanner at the first tag.
    s_.advance(8 * k * static_cast<std::size_t>(1 + values));
  }
  msh::placeNodes(std::move(nodes), file_.base, file_.size, mesh_);
  index_ = msh::NodeIndex(mesh_.nodeTag);
  s_.expectMarker("$EndNodes", "wrong node counts?");
}

// --- $Elements -----------------------------------------------------------------------

const ElementKind& PartitionReader::checkedKind(std::size_t at, int dim, std::int64_t entityTag, std::int64_t type,
                                                std::int64_t firstTag) const {
  // The type is checked before the dimension since kind is null for an unsupported one. firstTag
  // serves only that failure's message, so callers pass 0 when the type is supported.
  const ElementKind* kind = msh::supportedKind(type);
  if (!kind) msh::failUnsupportedType(at, firstTag, type);
  if (kind->nDim != dim)
    failAt(at, "element type " + std::to_string(type) + " (" + kind->label + ") in a block of " +
                   entityName(dim, entityTag));
  return *kind;
}

void PartitionReader::storeElement(const ElementKind& kind, std::int32_t entity, std::int64_t tag) {
  // offset holds one entry more than there are elements, beginning with 0. After elements of 3 and
  // 4 nodes it is 0, 3, 7, and nodes has 7 places.
  if (elements_.offset.empty()) elements_.offset.push_back(0);
  elements_.code.push_back(static_cast<std::uint8_t>(kind.code));
  elements_.tag.push_back(tag);
  elements_.entity.push_back(entity);
  elements_.offset.push_back(elements_.offset.back() + kind.meshNpe);
  // Only makes room; the caller fills in the nodes. The resize may move the array, so callers take
  // the pointer to the element's places after this call, never before.
  elements_.nodes.resize(static_cast<std::size_t>(elements_.offset.back()));
}

void PartitionReader::readTextElements(std::size_t sectionAt) {
  s_.skipBlanks();
  const std::int64_t blocks = s_.integerIn("number of element blocks", 0, MAX_TAG);
  s_.integerIn("element count", 0, MAX_TAG);
  s_.integer("smallest element tag");
  s_.integer("largest element tag");
  s_.endLine("the element counts");
  const char* begin = s_.pos();
  const char* end = msh::findMarkerLine(begin, s_.end(), "$EndElements");
  if (!end) failAt(sectionAt, "$Elements is not closed by $EndElements (is the file truncated?)");
  const msh::LineIndex lines(begin, end, file_.chunkBytes);
  const char* q = begin;
  for (std::int64_t b = 0; b < blocks; ++b) {
    Scanner h(file_.base, q, end);
    const std::size_t blockAt = h.offset();
    const int dim = static_cast<int>(h.integerIn("entity dimension", 0, 3));
    const std::int64_t entityTag = h.integerIn("entity tag", -0x7fffffff, 0x7fffffff);
    const std::int64_t type = h.integer("element type");
    const std::int64_t inBlock = h.integerIn("number of elements in the block", 0, MAX_TAG);
    h.endLine("the element block header");
    const char* data = h.pos();
    q = lines.skip(data, static_cast<std::size_t>(inBlock));
    if (!q) failAt(blockAt, "block of " + std::to_string(inBlock) + " elements runs past $EndElements");
    // q already stands at the next header, so skipping a block is just going on with the loop.
    if (inBlock == 0) continue;
    const std::int32_t entity = blockEntity(dim, entityTag, blockAt);
    // Comes before the type check: in text, a block that this rank does not keep may have an
    // unsupported type without failing here.
    if (!keepElements(entity)) continue;
    Scanner line(file_.base, data, q);
    // A second scanner peeks at the first element's tag, and only for the failure message, so that
    // line stays at the start of the data.
    const std::int64_t firstTag = msh::supportedKind(type) ? 0 : Scanner(file_.base, data, q).integer("element tag");
    const ElementKind& kind = checkedKind(blockAt, dim, entityTag, type, firstTag);
    for (std::int64_t i = 0; i < inBlock; ++i) {
      const std::int64_t tag = line.integerIn("element tag", 1, MAX_TAG);
      storeElement(kind, entity, tag);
      // offset[size - 1] is where the element just stored begins in nodes. Its node tags are
      // looked up in index_, hence $Nodes before $Elements.
      msh::readElementNodes(line, index_, kind, tag, elements_.nodes.data() + elements_.offset[elements_.size() - 1]);
    }
  }
  if (q != end) failAt(s_.offsetOf(q), "unexpected line after the last element block (wrong block count?)");
  s_.seek(end);
  s_.expectMarker("$EndElements", nullptr);
}

void PartitionReader::readBinaryElements() {
  const std::uint64_t blocks = s_.value<std::uint64_t>(file_.swap, "the element counts");
  for (int k = 0; k < 3; ++k) s_.value<std::uint64_t>(file_.swap, "the element counts");
  msh::checkCountFits(s_.offset(), "number of element blocks", blocks, 20, s_.remaining());
  for (std::uint64_t b = 0; b < blocks; ++b) {
    const std::size_t at = s_.offset();
    s_.need(20, "an element block header");
    const std::int32_t dim = s_.value<std::int32_t>(file_.swap, "");
    const std::int32_t entityTag = s_.value<std::int32_t>(file_.swap, "");
    const std::int32_t type = s_.value<std::int32_t>(file_.swap, "");
    const std::uint64_t inBlock = s_.value<std::uint64_t>(file_.swap, "");
    if (dim < 0 || dim > 3) failAt(at, "entity dimension must be between 0 and 3, not " + std::to_string(dim));
    if (inBlock == 0) continue;
    const ElementKind* known = msh::supportedKind(type);
    const std::int64_t firstTag = known ? 0 : static_cast<std::int64_t>(msh::load<std::uint64_t>(s_.pos(), file_.swap));
    // Unlike in text, the type of every non-empty block must be supported, even one the rank
    // skips: the length of the block follows from the nodes per element.
    const ElementKind& kind = checkedKind(at, dim, entityTag, type, firstTag);
    // One 8-byte tag and 8 bytes per node: 40 bytes for an element of 4 nodes.
    const std::size_t stride = 8 * static_cast<std::size_t>(1 + kind.meshNpe);
    msh::checkCountFits(at + 12, "number of elements in the block", inBlock, stride, s_.remaining());
    const std::size_t k = static_cast<std::size_t>(inBlock);
    const std::int32_t entity = blockEntity(dim, entityTag, at);
    if (keepElements(entity)) {
      for (std::size_t i = 0; i < k; ++i) {
        const char* p = s_.pos() + i * stride;
        const std::uint64_t tag = msh::load<std::uint64_t>(p, file_.swap);
        if (tag < 1 || tag > static_cast<std::uint64_t>(MAX_TAG))
          failAt(s_.offsetOf(p), "element tag must be at least 1, not " + std::to_string(tag));
        storeElement(kind, entity, static_cast<std::int64_t>(tag));
        // Taken anew for each element, since storeElement may have moved the array.
        std::int32_t* out = elements_.nodes.data() + elements_.offset[elements_.size() - 1];
        for (int j = 0; j < kind.meshNpe; ++j) {
          const char* r = p + 8 * (1 + j);
          out[j] = msh::resolveNode(index_, static_cast<std::int64_t>(msh::load<std::uint64_t>(r, file_.swap)),
                                    static_cast<std::int64_t>(tag), s_.offsetOf(r));
        }
      }
    }
    // Passes the whole block whether it was kept or not; checkCountFits has shown that k * stride
    // bytes are there.
    s_.advance(k * stride);
  }
  s_.expectMarker("$EndElements", "wrong element counts?");
}

void PartitionReader::skipSection(const std::string& name, std::size_t at) {
  const std::string end = "$End" + name;
  // Looks for the end marker at the start of a line without interpreting what lies between, then
  // moves past that line so that the next section marker follows.
  const char* p = msh::findMarkerLine(s_.pos(), s_.end(), end);
  if (!p) failAt(at, "$" + name + " is not closed by " + end);
  s_.seek(p);
  s_.skipLine();
}

// Selects every cell and piece by its index in ascending order, so only nodes can be left out.
// mark has one entry per node of the full mesh, all -1 at the start.
Mesh PartitionReader::usedNodesOnly(const Mesh& mesh) {
  std::vector<std::int64_t> cells(mesh.cells.size()), pieces(mesh.pieces.size());
  for (std::size_t e = 0; e < cells.size(); ++e) cells[e] = static_cast<std::int64_t>(e);
  for (std::size_t e = 0; e < pieces.size(); ++e) pieces[e] = static_cast<std::int64_t>(e);
  std::vector<std::int32_t> mark(mesh.nodeCount(), -1);
  return extractElements(mesh, cells, pieces, mark);
}

InputError PartitionReader::located(const msh::ParseFailure& f, const std::string& path) const {
  // Tested first because in a text file binaryFrom_ is NO_OFFSET too, and the next test would take
  // a failure without a place for a binary one.
  if (f.offset == msh::NO_OFFSET) return InputError(path, 0, f.text);
  // Line numbers mean nothing past the start of binary data, so the byte offset goes into the
  // text. A failure in the format line of a binary file still gets its line below.
  if (f.offset >= binaryFrom_) return InputError(path, 0, "byte " + std::to_string(f.offset) + ": " + f.text);
  const char* p = file_.base + std::min(f.offset, file_.size);
  return InputError(path, 1 + std::count(file_.base, p, '\n'), f.text);
}

}  // namespace

// A file that cannot be opened, failing with InputError, answers false here just as an ordinary
// mesh does; this call does not report it.
bool isPartitionedMsh(const std::string& path) {
  try {
    const MappedFile file(path);
    const char* begin = file.data();
    const char* end = begin + file.size();
    // The null and size tests come first because the comparison reads 11 bytes from begin.
    if (!begin || file.size() < 12 || std::string(begin, 11) != "$MeshFormat") return false;
    // The partitioned entities must come before $Nodes, so the second search stops there and need
    // not run through the node and element data. Without $Nodes it goes to the end of the file.
    const char* nodes = msh::findMarkerLine(begin, end, "$Nodes");
    return msh::findMarkerLine(begin, nodes ? nodes : end, "$PartitionedEntities") != nullptr;
  } catch (const InputError&) {
    return false;
  }
}

std::vector<int> partitionsOfRank(int partitionCount, int rank, int ranks) {
  // Partition p (from 1) goes to rank (p - 1) * ranks / partitionCount.
  std::vector<int> mine;
  // Gives each rank a run of consecutive partitions. 5 partitions on 2 ranks: p - 1 = 0, 1, 2 give
  // rank 0 and 3, 4 give rank 1. With 2 partitions on 4 ranks, ranks 0 and 2 get one each and the
  // others an empty list. The product is formed in long long, as it can exceed an int.
  for (int p = 1; p <= partitionCount; ++p)
    if (static_cast<long long>(p - 1) * ranks / partitionCount == rank) mine.push_back(p);
  return mine;
}

PartitionedRead readOwnPartitions(const std::string& path, int rank, int ranks) {
  // The reader's scanner points into this mapping, so it has to live until run has returned.
  const MappedFile file(path);
  return PartitionReader(file.data(), file.size(), rank, ranks).run(path);
}

}  // namespace thermal
