// Bytes per node of each part of a steady thermal run, counted from the
// containers' capacities: the mesh, the system layout (numbering, cell
// order, pattern), the assembled matrix, the AMG hierarchy and the CG work
// vectors. The peak RSS of a whole run (bench/thermal_run.sh) sits beside
// these in the tables.
//
//   thermal_memory MESH.msh MODEL.txt

#include <cstdio>
#include <exception>
#include <vector>

#include "assembly/Assembler.h"
#include "assembly/HeatProblem.h"
#include "assembly/SystemBackend.h"
#include "assembly/SystemLayout.h"
#include "linalg/Amg.h"
#include "mesh/Mesh.h"
#include "mesh/MshReader.h"
#include "model/Model.h"

using namespace thermal;

namespace {

template <class T>
std::size_t held(const std::vector<T>& v) {
  return v.capacity() * sizeof(T);
}

std::size_t held(const ElementList& e) {
  return held(e.code) + held(e.offset) + held(e.nodes) + held(e.group) + held(e.tag);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: thermal_memory MESH.msh MODEL.txt\n");
    return 2;
  }
  try {
    const Mesh mesh = readMesh(argv[1]);
    const Model model = readModel(argv[2], mesh);
    const HeatProblem problem(mesh, model);
    SystemLayout layout = buildLayout(problem);
    const Assembler assembler(problem, layout.dofs, layout.colouring);
    assembler.assembleMatrix(MatrixTerms{}, layout.matrix);
    const AmgPreconditioner amg(layout.matrix, amgOptionsFor(mesh.dim));  // the run's hierarchy
    const double nodes = static_cast<double>(mesh.nodeCount());
    const double rows = static_cast<double>(layout.dofs.freeCount());
    const std::size_t meshBytes = held(mesh.xyz) + held(mesh.nodeTag) + held(mesh.cells) + held(mesh.pieces);
    const std::size_t layoutBytes = layout.dofs.bytes() + layout.colouring.bytes();
    const std::size_t cgBytes = 4 * sizeof(double) * static_cast<std::size_t>(rows);  // r, z, p, A p
    std::printf("part bytes_per_node\n");
    std::printf("mesh %.1f\n", meshBytes / nodes);
    std::printf("layout %.1f\n", layoutBytes / nodes);
    std::printf("matrix %.1f\n", layout.matrix.bytes() / nodes);
    std::printf("assembler %.1f\n", assembler.bytes() / nodes);
    std::printf("hierarchy %.1f\n", amg.bytes() / nodes);
    std::printf("cg_vectors %.1f\n", cgBytes / nodes);
    std::printf("total %.1f\n", (meshBytes + layoutBytes + layout.matrix.bytes() + assembler.bytes() + amg.bytes() + cgBytes) / nodes);
    std::printf("operator_complexity %.3f\n", amg.operatorComplexity());
    std::printf("levels %zu\n", amg.levels().size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "thermal_memory: %s\n", e.what());
    return 1;
  }
  return 0;
}
