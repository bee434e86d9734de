// Feeds arbitrary bytes to thermal's model file reader on a fixed two-triangle
// mesh record. A malformed file must end in an InputError; an accepted one
// must name only groups the mesh carries and give expressions that evaluate
// without a crash.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/Error.h"
#include "mesh/Mesh.h"
#include "model/Model.h"

namespace {

void require(bool ok) {
  if (!ok) __builtin_trap();
}

void addElement(thermal::ElementList& list, int code, std::initializer_list<int> nodes, int group) {
  if (list.offset.empty()) list.offset.push_back(0);
  list.code.push_back(static_cast<std::uint8_t>(code));
  list.nodes.insert(list.nodes.end(), nodes.begin(), nodes.end());
  list.offset.push_back(static_cast<std::int64_t>(list.nodes.size()));
  list.group.push_back(group);
  list.tag.push_back(static_cast<std::int64_t>(list.size()));
}

// A unit square: triangles in "plate" (10) and 11, sides 1 "left", 2
// "right", 3 and a corner point 5 "corner".
thermal::Mesh squareMesh() {
  thermal::Mesh m;
  m.file = "fuzz.msh";
  m.dim = 2;
  m.xyz = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  m.nodeTag = {1, 2, 3, 4};
  addElement(m.cells, 2, {0, 1, 2}, 10);
  addElement(m.cells, 2, {0, 2, 3}, 11);
  addElement(m.pieces, 1, {3, 0}, 1);
  addElement(m.pieces, 1, {1, 2}, 2);
  addElement(m.pieces, 1, {2, 3}, 3);
  addElement(m.pieces, 15, {0}, 5);
  m.groupNames = {{{1, 1}, "left"}, {{1, 2}, "right"}, {{0, 5}, "corner"}, {{2, 10}, "plate"}};
  return m;
}

bool carries(const thermal::ElementList& list, int group) {
  for (const int g : list.group)
    if (g == group) return true;
  return false;
}

// Evaluates (and so reads) an expression; the value may be anything.
void touch(const thermal::Expression& e) {
  volatile double v = e(0.5, 0.25, 0.0, 1.0, 300.0) + e.derivativeT(0.5, 0.25, 0.0, 1.0, 300.0);
  (void)v;
}

void checkConditions(const std::vector<thermal::BoundaryCondition>& list, const thermal::Mesh& mesh) {
  for (const thermal::BoundaryCondition& bc : list) {
    require(carries(mesh.pieces, bc.group));
    require(!bc.label.empty());
    touch(bc.value);
    touch(bc.ambient);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const thermal::Mesh mesh = squareMesh();
  try {
    const thermal::Model m =
        thermal::parseModel(std::string(reinterpret_cast<const char*>(data), size), "model.txt", mesh);
    require(!m.transient || (m.dt > 0 && m.steps >= 1));
    require(m.theta > 0 && m.theta <= 1 && m.outputEvery >= 1);
    require(m.nonlinearTol > 0 && m.nonlinearMaxIter >= 1 && m.stefanBoltzmann > 0);
    touch(m.initialTemp);
    checkConditions(m.dirichlet, mesh);
    checkConditions(m.heatFlux, mesh);
    checkConditions(m.convection, mesh);
    checkConditions(m.radiation, mesh);
    for (const thermal::Source& s : m.sources) {
      require(carries(mesh.cells, s.group));
      touch(s.value);
    }
    for (const int group : {10, 11}) {
      const thermal::Material* material = m.materialOf(group);
      require(material != nullptr);
      touch(material->conductivity);
      touch(material->density);
      touch(material->capacity);
    }
    (void)m.nonlinear();
  } catch (const thermal::InputError&) {
  }
  return 0;
}
