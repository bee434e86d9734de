// Partitioned MSH 4.1, text and binary.
//
// $PartitionedEntities: numPartitions; numGhostEntities and (tag,
//   partition) pairs; counts of points, curves, surfaces, volumes; each
//   entity with its tag, parent dimension and tag, its partitions, its
//   position or bounding box, its physical tags and (curves and up) its
//   bounding entities. Node and element blocks refer to these entities.
// $Nodes and $Elements as in an unpartitioned file; a rank decodes the
// blocks of entities in its partitions and skips the others (text: by
// whole lines, binary: by their sizes). $Periodic is read when one rank
// reads every partition (the serial read of the whole file), else only
// noted.

#include "mesh/PartitionedMsh.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "core/Error.h"
#include "mesh/MappedFile.h"
#include "mesh/MshFrame.h"
#include "mesh/MshSections.h"
#include "mesh/SubMesh.h"

namespace thermal {
namespace {

using msh::FileContext;
using msh::failAt;
using msh::MAX_TAG;
using msh::Scanner;

using msh::entityName;

// One entity of $PartitionedEntities.
struct PartEntity {
  int dim = 0;
  int parentDim = 0;
  std::vector<int> partitions;
};

class PartitionReader {
public:
  PartitionReader(const char* data, std::size_t size, int rank, int ranks, std::size_t chunkBytes)
      : s_(data, data, data + size), rank_(rank), ranks_(ranks) {
    file_.base = data;
    file_.size = size;
    file_.chunkBytes = chunkBytes;
  }

  PartitionedRead run(const std::string& path) {
    try {
      mesh_.file = path;
      readFormat();
      msh::NodesThenElements order;
      msh::forEachSection(s_, [&](const std::string& name, std::size_t at) { return readSection(name, at, order); });
      order.checkBoth();
      PartitionedRead result;
      result.partitionCount = partitionCount_;
      if (elements_.size() > 0) {
        msh::buildElementLists(elements_, mesh_);
        result.mesh = usedNodesOnly(mesh_);
        result.mesh.periodic = periodicPairsIn(mesh_, result.mesh);
      } else {
        result.mesh.file = path;
        result.mesh.cells.offset.assign(1, 0);
        result.mesh.pieces.offset.assign(1, 0);
      }
      result.mesh.groupNames = mesh_.groupNames;
      result.mesh.warnings = mesh_.warnings;
      return result;
    } catch (const msh::ParseFailure& f) {
      throw msh::located(f, file_, path);
    }
  }

private:
  void readFormat();
  bool readSection(const std::string& name, std::size_t at, msh::NodesThenElements& order);
  void readPartitionedEntities();
  void readTextEntityList(int dim);
  void readBinaryEntityList(int dim);
  void addEntity(int dim, std::int64_t tag, int parentDim, std::vector<int>&& partitions,
                 std::vector<std::int32_t>&& groups, std::size_t at);
  void readTextNodes(std::size_t sectionAt);
  void readBinaryNodes();
  void readTextElements(std::size_t sectionAt);
  void readBinaryElements();

  // The index of an entity of a node or element block; fails when
  // $PartitionedEntities does not list it.
  std::int32_t blockEntity(int dim, std::int64_t tag, std::size_t at) const;
  bool mine(std::int32_t entity) const;
  // A block of elements the rank keeps: its own, and not on a partition
  // boundary.
  bool keepElements(std::int32_t entity) const { return mine(entity) && entities_[entity].parentDim == entities_[entity].dim; }
  // Makes room for the k elements of a kept block and returns its place.
  msh::ElementBlock addBlock(const ElementKind& kind, std::int32_t entity, std::size_t k, const char* data);

  static Mesh usedNodesOnly(const Mesh& mesh);

  FileContext file_;
  Scanner s_;
  int rank_, ranks_;
  int partitionCount_ = 0;
  std::set<int> myPartitions_;
  std::map<std::pair<int, int>, std::int32_t> entityIndex_;
  std::vector<PartEntity> entities_;
  Mesh mesh_;
  msh::NodeIndex index_;
  msh::FileElements elements_;
};

void PartitionReader::readFormat() {
  const std::size_t versionAt = msh::readMeshFormat(s_, file_);
  if (file_.version != 4)
    failAt(versionAt, "a partitioned mesh must be MSH 4.1, not 2.2 (gmsh -part N -format msh41)");
}

bool PartitionReader::readSection(const std::string& name, std::size_t at, msh::NodesThenElements& order) {
  if (name == "PhysicalNames") {
    msh::readPhysicalNames(s_, mesh_.groupNames);
  } else if (name == "Entities") {
    // the unpartitioned entities: their groups come again with the
    // partitioned ones, which the blocks refer to
    msh::Entities originals;
    msh::readEntities4(s_, file_, originals);
  } else if (name == "PartitionedEntities") {
    readPartitionedEntities();
  } else if (name == "Nodes") {
    if (partitionCount_ == 0) failAt(at, "$Nodes comes before $PartitionedEntities");
    order.nodes(at);
    if (file_.binary) readBinaryNodes();
    else readTextNodes(at);
  } else if (name == "Elements") {
    order.elements(at);
    if (file_.binary) readBinaryElements();
    else readTextElements(at);
  } else if (name == "Periodic" && ranks_ == 1) {
    // every node is read: the pairs are kept, as the serial reader keeps them
    msh::readPeriodic(s_, file_, at, mesh_.file, index_, mesh_, mesh_.periodic);
  } else {
    if (name == "Periodic") mesh_.warnings.push_back(msh::periodicIgnored(at, file_, mesh_.file));
    return false;
  }
  return true;
}

// --- $PartitionedEntities ----------------------------------------------------------

void PartitionReader::addEntity(int dim, std::int64_t tag, int parentDim, std::vector<int>&& partitions,
                                std::vector<std::int32_t>&& groups, std::size_t at) {
  if (parentDim < dim || parentDim > 3)
    failAt(at, "parent dimension " + std::to_string(parentDim) + " of " + entityName(dim, tag) + " is not between " +
                   std::to_string(dim) + " and 3");
  for (const int p : partitions)
    if (p < 1 || p > partitionCount_)
      failAt(at, entityName(dim, tag) + " lies in partition " + std::to_string(p) + ", but the file has " +
                     std::to_string(partitionCount_));
  const auto [it, fresh] =
      entityIndex_.emplace(std::make_pair(dim, static_cast<int>(tag)), static_cast<std::int32_t>(entities_.size()));
  if (!fresh) failAt(at, entityName(dim, tag) + " is listed twice in $PartitionedEntities");
  entities_.push_back({dim, parentDim, std::move(partitions)});
  elements_.entityGroups.push_back(std::move(groups));
}

void PartitionReader::readTextEntityList(int dim) {
  s_.skipWhitespace();
  const std::size_t at = s_.offset();
  const std::int64_t tag = s_.integerIn("entity tag", -0x7fffffff, 0x7fffffff);
  const int parentDim = static_cast<int>(s_.integerIn("parent dimension", 0, 3));
  s_.integer("parent tag");
  const std::int64_t np = s_.integerIn("number of partitions", 1, partitionCount_);
  std::vector<int> partitions;
  for (std::int64_t k = 0; k < np; ++k) partitions.push_back(static_cast<int>(s_.integerIn("partition", 1, partitionCount_)));
  std::vector<std::int32_t> groups = msh::readTextEntityRest(s_, dim);
  addEntity(dim, tag, parentDim, std::move(partitions), std::move(groups), at);
}

void PartitionReader::readBinaryEntityList(int dim) {
  const std::size_t at = s_.offset();
  const std::int32_t tag = s_.value<std::int32_t>(file_.swap, "an entity tag");
  const std::int32_t parentDim = s_.value<std::int32_t>(file_.swap, "an entity");
  s_.value<std::int32_t>(file_.swap, "an entity");
  const std::uint64_t np = s_.value<std::uint64_t>(file_.swap, "an entity");
  msh::checkCountFits(s_.offset() - 8, "number of partitions", np, 4, s_.remaining());
  std::vector<int> partitions(np);
  for (int& p : partitions) p = s_.value<std::int32_t>(file_.swap, "a partition");
  std::vector<std::int32_t> groups = msh::readBinaryEntityRest(s_, file_, dim);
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
    s_.need(ghosts > s_.remaining() / 8 ? s_.remaining() + 1 : 8 * ghosts, "the ghost entities");
    s_.advance(8 * ghosts);
    for (std::uint64_t& c : counts) c = s_.value<std::uint64_t>(file_.swap, "the entity counts");
  } else {
    partitionCount_ = static_cast<int>(s_.integerIn("number of partitions", 1, 0x7fffffff));
    s_.endLine("the number of partitions");
    // the ghost entities, a (tag, partition) pair a line; their cells are
    // in $GhostElements, which is read past
    const std::int64_t ghosts = s_.integerIn("number of ghost entities", 0, MAX_TAG);
    s_.endLine("the number of ghost entities");
    for (std::int64_t k = 0; k < ghosts; ++k) {
      s_.integer("ghost entity tag");
      s_.integer("ghost partition");
      s_.endLine("a ghost entity");
    }
    for (std::uint64_t& c : counts) c = static_cast<std::uint64_t>(s_.integerIn("entity count", 0, MAX_TAG));
    s_.endLine("the entity counts");
  }
  if (partitionCount_ < 1) failAt(at, "the number of partitions must be at least 1");
  for (const int p : partitionsOfRank(partitionCount_, rank_, ranks_)) myPartitions_.insert(p);
  for (int dim = 0; dim < 4; ++dim) {
    msh::checkCountFits(at, "entity count", counts[dim], file_.binary ? 20 : 10, s_.remaining());
    for (std::uint64_t i = 0; i < counts[dim]; ++i) {
      if (file_.binary) readBinaryEntityList(dim);
      else readTextEntityList(dim);
    }
  }
  s_.expectMarker("$EndPartitionedEntities", "wrong entity counts?");
}

std::int32_t PartitionReader::blockEntity(int dim, std::int64_t tag, std::size_t at) const {
  const auto it = entityIndex_.find({dim, static_cast<int>(tag)});
  if (it == entityIndex_.end())
    failAt(at, "block refers to " + entityName(dim, tag) + ", which $PartitionedEntities does not list");
  return it->second;
}

bool PartitionReader::mine(std::int32_t entity) const {
  for (const int p : entities_[static_cast<std::size_t>(entity)].partitions)
    if (myPartitions_.count(p)) return true;
  return false;
}

// --- $Nodes --------------------------------------------------------------------------

void PartitionReader::readTextNodes(std::size_t sectionAt) {
  const auto [headerAt, blocks, count, begin, end, lines] =
      msh::readTextBlocks(s_, file_, sectionAt, msh::BlockSection::Nodes, MAX_TAG);
  msh::FileNodes nodes;
  std::vector<msh::NodeLines> tasks;  // the kept blocks' lines, parsed in parallel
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
    const char* tagsEnd = lines.skip(h.pos(), k);
    const char* rowsEnd = tagsEnd ? lines.skip(tagsEnd, k) : nullptr;
    if (!rowsEnd) failAt(blockAt, "block of " + std::to_string(inBlock) + " nodes runs past $EndNodes (wrong count?)");
    if (k > 0 && mine(blockEntity(dim, tag, blockAt))) {
      const std::size_t first = nodes.tag.size();
      if (k > static_cast<std::size_t>(msh::MAX_NODES) - first) failAt(blockAt, "more nodes than 32-bit indices number");
      nodes.runs.push_back({first, h.offset(), 0});
      nodes.resize(first + k);
      for (const msh::LinePiece& p : lines.split(h.pos(), tagsEnd)) tasks.push_back({p, first + p.first, 0});
      for (const msh::LinePiece& p : lines.split(tagsEnd, rowsEnd))
        tasks.push_back({p, first + p.first, 3 + (parametric ? dim : 0)});
    }
    q = rowsEnd;
  }
  if (q != end) failAt(s_.offsetOf(q), "unexpected line after the last node block (wrong block count?)");
  msh::runTasks(tasks.size(), [&](std::size_t t) { msh::parseNodeLines(tasks[t], file_, nodes); });
  msh::placeNodes(std::move(nodes), file_.base, file_.size, mesh_);
  index_ = msh::NodeIndex(mesh_.nodeTag);
  s_.seek(end);
  s_.expectMarker("$EndNodes", nullptr);
}

void PartitionReader::readBinaryNodes() {
  const std::uint64_t blocks = msh::readBinaryBlocks(s_, file_, msh::BlockSection::Nodes).blocks;
  msh::checkCountFits(s_.offset(), "number of node blocks", blocks, 20, s_.remaining());
  msh::FileNodes nodes;
  std::vector<msh::NodeRecords> tasks;  // ranges of the kept blocks, decoded in parallel
  for (std::uint64_t b = 0; b < blocks; ++b) {
    const msh::BinaryBlockHeader h = msh::readBinaryBlockHeader(s_, file_, msh::BlockSection::Nodes);
    const std::size_t at = h.at;
    const std::int32_t dim = h.dim, tag = h.entityTag, parametric = h.third;
    const std::uint64_t inBlock = h.count;
    const int values = 3 + (parametric ? dim : 0);
    msh::checkCountFits(at + 12, "number of nodes in the block", inBlock, 8 * static_cast<std::uint64_t>(1 + values),
                        s_.remaining());
    const std::size_t k = static_cast<std::size_t>(inBlock);
    if (k > 0 && mine(blockEntity(dim, tag, at))) {
      const std::size_t first = nodes.tag.size();
      if (k > static_cast<std::size_t>(msh::MAX_NODES) - first) failAt(at, "more nodes than 32-bit indices number");
      nodes.runs.push_back({first, s_.offset(), 8});
      nodes.resize(first + k);
      const std::size_t per = file_.recordsPerTask(8 * static_cast<std::size_t>(1 + values));
      for (std::size_t i = 0; i < k; i += per)
        tasks.push_back({s_.pos(), s_.pos() + 8 * k, first, first + i, first + std::min(k, i + per), values});
    }
    s_.advance(8 * k * static_cast<std::size_t>(1 + values));
  }
  msh::runTasks(tasks.size(), [&](std::size_t t) { msh::parseNodeRecords(tasks[t], file_, nodes); });
  msh::placeNodes(std::move(nodes), file_.base, file_.size, mesh_);
  index_ = msh::NodeIndex(mesh_.nodeTag);
  s_.expectMarker("$EndNodes", "wrong node counts?");
}

// --- $Elements -----------------------------------------------------------------------

msh::ElementBlock PartitionReader::addBlock(const ElementKind& kind, std::int32_t entity, std::size_t k,
                                            const char* data) {
  const std::size_t first = elements_.size();
  const std::int64_t nodeAt = first == 0 ? 0 : elements_.offset[first];
  elements_.resize(first + k);
  elements_.offset[first] = nodeAt;
  elements_.offset[first + k] = nodeAt + static_cast<std::int64_t>(k) * kind.meshNpe;
  elements_.nodes.resize(static_cast<std::size_t>(elements_.offset[first + k]));
  return {&kind, entity, first, nodeAt, data};
}

void PartitionReader::readTextElements(std::size_t sectionAt) {
  const auto [headerAt, blocks, count, begin, end, lines] =
      msh::readTextBlocks(s_, file_, sectionAt, msh::BlockSection::Elements, MAX_TAG);
  std::vector<std::pair<msh::ElementBlock, msh::LinePiece>> tasks;  // parsed in parallel
  const char* q = begin;
  for (std::int64_t b = 0; b < blocks; ++b) {
    Scanner h(file_.base, q, end);
    const msh::TextElementBlockHeader header = msh::readTextElementBlockHeader(h);
    const std::size_t blockAt = header.at;
    const int dim = header.dim;
    const std::int64_t entityTag = header.entityTag, type = header.type, inBlock = header.count;
    h.endLine("the element block header");
    const char* data = h.pos();
    q = lines.skip(data, static_cast<std::size_t>(inBlock));
    if (!q) failAt(blockAt, "block of " + std::to_string(inBlock) + " elements runs past $EndElements");
    if (inBlock == 0) continue;
    const std::int32_t entity = blockEntity(dim, entityTag, blockAt);
    if (!keepElements(entity)) continue;
    const std::int64_t firstTag = msh::supportedKind(type) ? 0 : Scanner(file_.base, data, q).integer("element tag");
    const ElementKind& kind = msh::checkedBlockKind(blockAt, dim, entityTag, type, firstTag);
    const msh::ElementBlock block = addBlock(kind, entity, static_cast<std::size_t>(inBlock), nullptr);
    for (const msh::LinePiece& p : lines.split(data, q)) tasks.push_back({block, p});
  }
  if (q != end) failAt(s_.offsetOf(q), "unexpected line after the last element block (wrong block count?)");
  msh::runTasks(tasks.size(), [&](std::size_t t) {
    msh::parseElementLines(tasks[t].first, tasks[t].second, file_, index_, elements_);
  });
  s_.seek(end);
  s_.expectMarker("$EndElements", nullptr);
}

void PartitionReader::readBinaryElements() {
  const std::uint64_t blocks = msh::readBinaryBlocks(s_, file_, msh::BlockSection::Elements).blocks;
  msh::checkCountFits(s_.offset(), "number of element blocks", blocks, 20, s_.remaining());
  struct Range {
    msh::ElementBlock block;
    std::size_t begin, end;
  };
  std::vector<Range> tasks;  // ranges of the kept blocks, decoded in parallel
  for (std::uint64_t b = 0; b < blocks; ++b) {
    const msh::BinaryBlockHeader h = msh::readBinaryBlockHeader(s_, file_, msh::BlockSection::Elements);
    const std::size_t at = h.at;
    const std::int32_t dim = h.dim, entityTag = h.entityTag, type = h.third;
    const std::uint64_t inBlock = h.count;
    if (inBlock == 0) continue;
    const ElementKind* known = msh::supportedKind(type);
    const std::int64_t firstTag = known ? 0 : static_cast<std::int64_t>(msh::load<std::uint64_t>(s_.pos(), file_.swap));
    const ElementKind& kind = msh::checkedBlockKind(at, dim, entityTag, type, firstTag);
    const std::size_t stride = 8 * static_cast<std::size_t>(1 + kind.meshNpe);
    msh::checkCountFits(at + 12, "number of elements in the block", inBlock, stride, s_.remaining());
    const std::size_t k = static_cast<std::size_t>(inBlock);
    const std::int32_t entity = blockEntity(dim, entityTag, at);
    if (keepElements(entity)) {
      const msh::ElementBlock block = addBlock(kind, entity, k, s_.pos());
      const std::size_t per = file_.recordsPerTask(stride);
      for (std::size_t i = 0; i < k; i += per) tasks.push_back({block, i, std::min(k, i + per)});
    }
    s_.advance(k * stride);
  }
  msh::runTasks(tasks.size(), [&](std::size_t t) {
    msh::parseElementRecords(tasks[t].block, tasks[t].begin, tasks[t].end, file_, index_, elements_);
  });
  s_.expectMarker("$EndElements", "wrong element counts?");
}

Mesh PartitionReader::usedNodesOnly(const Mesh& mesh) {
  std::vector<std::int64_t> cells(mesh.cells.size()), pieces(mesh.pieces.size());
  for (std::size_t e = 0; e < cells.size(); ++e) cells[e] = static_cast<std::int64_t>(e);
  for (std::size_t e = 0; e < pieces.size(); ++e) pieces[e] = static_cast<std::int64_t>(e);
  std::vector<std::int32_t> mark(mesh.nodeCount(), -1);
  return extractElements(mesh, cells, pieces, mark);
}

}  // namespace

PeriodicNodes periodicPairsIn(const Mesh& from, const Mesh& to) {
  PeriodicNodes out;
  out.unused = from.periodic.unused;
  out.mismatch = from.periodic.mismatch;
  if (!from.periodic.present()) return out;
  std::unordered_map<std::int64_t, std::int32_t> indexOf;
  indexOf.reserve(2 * to.nodeCount());
  for (std::size_t i = 0; i < to.nodeCount(); ++i) indexOf.emplace(to.nodeTag[i], static_cast<std::int32_t>(i));
  const PeriodicNodes& pairs = from.periodic;
  for (std::size_t k = 0; k < pairs.slave.size(); ++k) {
    const auto s = indexOf.find(from.nodeTag[static_cast<std::size_t>(pairs.slave[k])]);
    const auto m = indexOf.find(from.nodeTag[static_cast<std::size_t>(pairs.master[k])]);
    if (s == indexOf.end() || m == indexOf.end()) continue;
    out.slave.push_back(s->second);
    out.master.push_back(m->second);
    out.link.push_back(pairs.link[k]);
  }
  return out;
}

bool isPartitionedMsh(const char* data, std::size_t size) {
  if (!data || size < 12 || std::string(data, 11) != "$MeshFormat") return false;
  const char* end = data + size;
  const char* nodes = msh::findMarkerLine(data, end, "$Nodes");
  return msh::findMarkerLine(data, nodes ? nodes : end, "$PartitionedEntities") != nullptr;
}

bool isPartitionedMsh(const std::string& path) {
  try {
    const MappedFile file(path);
    return isPartitionedMsh(file.data(), file.size());
  } catch (const InputError&) {
    return false;
  }
}

std::vector<int> partitionsOfRank(int partitionCount, int rank, int ranks) {
  // Partition p (from 1) goes to rank (p - 1) * ranks / partitionCount.
  std::vector<int> mine;
  for (int p = 1; p <= partitionCount; ++p)
    if (static_cast<long long>(p - 1) * ranks / partitionCount == rank) mine.push_back(p);
  return mine;
}

PartitionedRead readOwnPartitions(const std::string& path, int rank, int ranks, const MeshReadOptions& options) {
  const MappedFile file(path);
  return file.checked([&] { return parseOwnPartitions(file.data(), file.size(), path, rank, ranks, options); });
}

PartitionedRead parseOwnPartitions(const char* data, std::size_t size, const std::string& path, int rank, int ranks,
                                   const MeshReadOptions& options) {
  return PartitionReader(data, size, rank, ranks, options.chunkBytes).run(path);
}

}  // namespace thermal
