/*
 * Turns a mesh and a model into the lists that assembly reads: a material and source slot per cell
 * group, the pieces or faces of each boundary condition, and the prescribed nodes with the
 * condition that gives each its value. The constructor does all the binding, periodic masters
 * first, because the prescribed nodes depend on them. A distributed run binds its local mesh the
 * same way, then takes prescribed nodes and counts from its share. The lists hold pointers into
 * the model, which must stay alive and unchanged.
 */
#include "assembly/HeatProblem.h"

#include <algorithm>
#include <set>
#include <string>

#include "core/Error.h"
#include "core/LoopFailure.h"
#include "mesh/Mesh.h"
#include "mesh/PeriodicTies.h"

namespace thermal {

HeatProblem::HeatProblem(const Mesh& mesh, const Model& model, ModelTerms terms, const ProcessShare* share)
    : mesh_(mesh), model_(model), countedCells_(mesh.cells.size()), countedNodes_(mesh.nodeCount()) {
  if (terms == ModelTerms::Linear && !model.radiation.empty())
    throw InputError(model.file, 0,
                     "radiation (radiationGrps) needs the nonlinear solver (NonlinearHeatSolver)");
  if (terms == ModelTerms::Linear && model.nonlinear())
    throw InputError(model.file, 0,
                     "a coefficient that depends on T, axisymmetry, an anisotropic conductivity, a point load or a "
                     "contact conductance "
                     "needs the nonlinear solver (NonlinearHeatSolver)");
  // bindFixedNodes and copyToSlaves read masters_, and take an empty vector to mean that no node
  // is tied.
  if (model.periodic) masters_ = checkedPeriodicMasters(mesh, model.file, model.lineOf("periodic"));
  bindCells();
  bindPieces();
  if (!share) {
    bindFixedNodes();
    return;
  }
  takeFixedNodes(share->fixedCondition, share->fixedPlace);
  countedCells_ = share->ownCells;
  countedNodes_ = share->ownNodes;
  countedPieces_ = share->countedPieces;
  countedContacts_ = share->countedContacts;
  // bindPieces could count only the local nodes of a load's group. With 4 of 10 nodes here,
  // groupNodes goes from 4 to 10, so that each node takes a tenth of the load and not a quarter.
  for (std::size_t g = 0; g < pointHeat_.size() && g < share->pointHeatNodes.size(); ++g)
    pointHeat_[g].groupNodes = share->pointHeatNodes[g];
}

void HeatProblem::bindCells() {
  // the cells of a group mostly come in runs: a run's tag is looked up once
  std::set<int> groups;
  const std::vector<int>& tags = mesh_.cells.group;
  for (std::size_t e = 0; e < tags.size(); ++e)
    if (e == 0 || tags[e] != tags[e - 1]) groups.insert(tags[e]);
  // The set yields ascending tags, so slots_ ends up sorted as slotOfGroup's binary search needs.
  for (const int g : groups) {
    GroupSlot slot;
    slot.group = g;
    slot.material = model_.materialOf(g);
    if (!slot.material)
      throw InputError(model_.file, 0,
                       "domain group " + std::to_string(g) + " has cells but no material: add it to materialGrps");
    for (const Source& s : model_.sources)
      if (s.group == g) slot.sources.push_back(&s);
    hasSources_ = hasSources_ || !slot.sources.empty();
    slots_.push_back(slot);
  }
}

// Finds the first slot whose tag is not below g; with tags 2, 5, 9 and g = 5 that is the second.
// bindCells made a slot for every tag in the mesh, so the result is dereferenced without an end
// test.
const HeatProblem::GroupSlot& HeatProblem::slotOfGroup(std::size_t cell) const {
  const int g = mesh_.cells.group[cell];
  const auto it = std::lower_bound(slots_.begin(), slots_.end(), g,
                                   [](const GroupSlot& s, int group) { return s.group < group; });
  return *it;
}

namespace {

// One entry per condition in the model's order, even where no piece matches, so an index into the
// result is also an index into the conditions.
std::vector<ConditionPieces> piecesOf(const Mesh& mesh, const std::vector<BoundaryCondition>& conditions) {
  std::vector<ConditionPieces> out;
  for (const BoundaryCondition& bc : conditions) {
    ConditionPieces cp;
    cp.condition = &bc;
    for (std::size_t p = 0; p < mesh.pieces.size(); ++p)
      if (mesh.pieces.group[p] == bc.group) cp.pieces.push_back(static_cast<std::int32_t>(p));
    out.push_back(std::move(cp));
  }
  return out;
}

}  // namespace

void HeatProblem::bindPieces() {
  flux_ = piecesOf(mesh_, model_.heatFlux);
  convection_ = piecesOf(mesh_, model_.convection);
  radiation_ = piecesOf(mesh_, model_.radiation);
  for (const PointHeat& load : model_.pointHeat) {
    // Neighbouring pieces share nodes, and the set keeps each once: edges 3-4 and 4-5 give 3, 4, 5
    // and a count of 3, so node 4 does not take its share twice.
    std::set<std::int32_t> nodes;
    for (std::size_t p = 0; p < mesh_.pieces.size(); ++p)
      if (mesh_.pieces.group[p] == load.group) {
        const std::int32_t* n = mesh_.pieces.nodesOf(p);
        nodes.insert(n, n + mesh_.pieces.nodeCount(p));
      }
    const std::int64_t count = static_cast<std::int64_t>(nodes.size());
    pointHeat_.push_back(PointHeatNodes{&load, std::vector<std::int32_t>(nodes.begin(), nodes.end()), count});
  }
  for (const ContactGroup& c : model_.contact) {
    ContactFaces cf;
    cf.group = &c;
    for (std::size_t f = 0; f < mesh_.contacts.size(); ++f)
      if (mesh_.contacts.group[f] == c.group) cf.faces.push_back(static_cast<std::int32_t>(f));
    contact_.push_back(std::move(cf));
  }
}

void HeatProblem::bindFixedNodes() {
  std::vector<std::int32_t> owner(mesh_.nodeCount(), -1);
  for (std::size_t b = 0; b < model_.dirichlet.size(); ++b)
    for (std::size_t p = 0; p < mesh_.pieces.size(); ++p) {
      if (mesh_.pieces.group[p] != model_.dirichlet[b].group) continue;
      const std::int32_t* n = mesh_.pieces.nodesOf(p);
      for (int a = 0; a < mesh_.pieces.nodeCount(p); ++a) owner[static_cast<std::size_t>(n[a])] = static_cast<std::int32_t>(b);
    }
  std::vector<std::int32_t> holder;
  if (!masters_.empty()) holdTiedClasses(owner, holder);
  for (std::size_t i = 0; i < owner.size(); ++i)
    if (owner[i] >= 0) {
      fixedNodes_.push_back(static_cast<std::int32_t>(i));
      fixedCondition_.push_back(owner[i]);
      if (!holder.empty()) fixedPlace_.push_back(holder[i]);
    }
}

// owner: per node its Dirichlet condition or -1, on return the tied
// classes' conditions; holder: per node the node that gives its value.
void HeatProblem::holdTiedClasses(std::vector<std::int32_t>& owner, std::vector<std::int32_t>& holder) const {
  const std::size_t n = owner.size();
  std::vector<std::int32_t> holderOfMaster(n, -1);
  for (std::size_t v = 0; v < n; ++v) {  // ascending: the lowest held member first
    const std::size_t m = static_cast<std::size_t>(masters_[v]);
    // A held master replaces whatever came before it, and no later member replaces it. Take
    // members 2, 5 and 9 with master 5: if 2 and 9 are held, 2 is the holder; if 5 is held as
    // well, 5 is.
    if (owner[v] >= 0 && (holderOfMaster[m] < 0 || v == m)) holderOfMaster[m] = static_cast<std::int32_t>(v);
  }
  holder.assign(n, -1);
  for (std::size_t v = 0; v < n; ++v) {
    const std::int32_t h = holderOfMaster[static_cast<std::size_t>(masters_[v])];
    if (h < 0) continue;
    holder[v] = h;
    // Updating in place works because a holder is its own holder, so its entry keeps its condition
    // for the other members to read.
    owner[v] = owner[static_cast<std::size_t>(h)];
  }
}

void HeatProblem::takeFixedNodes(const std::vector<std::int32_t>& conditionOfNode,
                                 const std::vector<std::int32_t>& place) {
  for (std::size_t i = 0; i < conditionOfNode.size(); ++i)
    if (conditionOfNode[i] >= 0) {
      fixedNodes_.push_back(static_cast<std::int32_t>(i));
      fixedCondition_.push_back(conditionOfNode[i]);
      if (!place.empty()) fixedPlace_.push_back(place[i] >= 0 ? place[i] : static_cast<std::int32_t>(i));
    }
}

void HeatProblem::copyToSlaves(std::vector<double>& T) const {
  for (std::size_t v = 0; v < masters_.size(); ++v)
    if (masters_[v] != static_cast<std::int32_t>(v)) T[v] = T[static_cast<std::size_t>(masters_[v])];
}

bool HeatProblem::matrixDependsOnTime() const {
  for (const Material& m : model_.materials)
    if (m.conductivityDependsOnTime() || m.density.dependsOnTime() || m.capacity.dependsOnTime()) return true;
  for (const BoundaryCondition& bc : model_.convection)
    if (bc.value.dependsOnTime()) return true;
  return false;
}

// h counts here as well as in matrixDependsOnTime, because h T_amb is a load while h alone scales
// a matrix term.
bool HeatProblem::loadsDependOnTime() const {
  for (const Source& s : model_.sources)
    if (s.value.dependsOnTime()) return true;
  for (const BoundaryCondition& bc : model_.heatFlux)
    if (bc.value.dependsOnTime()) return true;
  for (const BoundaryCondition& bc : model_.convection)
    if (bc.value.dependsOnTime() || bc.ambient.dependsOnTime()) return true;
  return false;
}

bool HeatProblem::fixedValuesDependOnTime() const {
  for (const BoundaryCondition& bc : model_.dirichlet)
    if (bc.value.dependsOnTime()) return true;
  return false;
}

void HeatProblem::fixedValues(double t, std::vector<double>& values) const {
  values.resize(fixedNodes_.size());
  const std::int64_t n = static_cast<std::int64_t>(fixedNodes_.size());
  LoopFailure failure;  // a thread's first evaluation allocates
#pragma omp parallel for schedule(static) if (n > 16384)
  for (std::int64_t k = 0; k < n; ++k) {
    // Each k writes its own entry. An exception must not leave an OpenMP region, so failure keeps
    // it until the loop is over.
    failure.run(k, [&] {
      // Tied members are evaluated at the holder's coordinates. If the value is x and the holder
      // lies at x = 0, its partner at x = 1 also gets 0, which keeps the class one unknown.
      const double* x = mesh_.point(static_cast<std::size_t>(fixedPlace_.empty() ? fixedNodes_[k] : fixedPlace_[k]));
      values[k] = model_.dirichlet[static_cast<std::size_t>(fixedCondition_[k])].value(x[0], x[1], x[2], t);
    });
  }
  failure.rethrow();
}

}  // namespace thermal
