// The phases around a steady thermal run's solve, each timed alone through
// the project's own functions, beside its bound: the set-up (binding the
// model, the node order, the numbering, the cell order and colours, the
// pattern, the assembler's lists, the fixed groups' split, the cell check)
// at most 0.3 s per million nodes on one thread, and the .vtu write at most
// 1.2x one write() of its bytes to a new file (a run's write phase is the
// heat flux and that write). Prints one "phase seconds" line each; "set-up
// of a run" is the set-up as thermal -v 3 reports it (a HeatSolver made).
//
//   thermal_setup MESH.msh MODEL.txt OUT_DIR [THREADS] [RUNS]
//
// OUT_DIR takes the written .vtu and the copy made by write(); every figure
// is the median of RUNS (default 5) on THREADS threads (default 1).

#include <fcntl.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "assembly/Assembler.h"
#include "assembly/CellColouring.h"
#include "assembly/DofMap.h"
#include "assembly/FixedGroupHeat.h"
#include "assembly/HeatProblem.h"
#include "assembly/HeatSolver.h"
#include "assembly/NodeGraph.h"
#include "assembly/SystemLayout.h"
#include "core/PhaseClock.h"
#include "fem/CellCheck.h"
#include "linalg/Ordering.h"
#include "mesh/Mesh.h"
#include "mesh/MshReader.h"
#include "model/Model.h"
#include "output/Field.h"
#include "output/VtuWriter.h"

using namespace thermal;

namespace {

// prepare() untimed before each run of body().
double medianSeconds(int runs, const std::function<void()>& body, const std::function<void()>& prepare = [] {}) {
  std::vector<double> t;
  for (int r = 0; r < runs; ++r) {
    prepare();
    const double start = secondsNow();
    body();
    t.push_back(secondsNow() - start);
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// The pieces with a boundary matrix, as buildLayout takes them.
std::vector<std::int32_t> couplingPieces(const HeatProblem& problem) {
  std::vector<std::int32_t> pieces;
  for (const auto* list : {&problem.convection(), &problem.radiation()})
    for (const ConditionPieces& cp : *list) pieces.insert(pieces.end(), cp.pieces.begin(), cp.pieces.end());
  return pieces;
}

// One open + write() + close of bytes, as the bound of a file's write.
void writeAtOnce(const std::string& path, const std::vector<char>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("cannot write " + path);
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

void line(const char* phase, double seconds) { std::printf("%-22s %8.4f\n", phase, seconds); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 6) {
    std::fprintf(stderr, "usage: thermal_setup MESH.msh MODEL.txt OUT_DIR [THREADS] [RUNS]\n");
    return 2;
  }
  const int threads = argc > 4 ? std::atoi(argv[4]) : 1;
  const int runs = argc > 5 ? std::max(1, std::atoi(argv[5])) : 5;
  omp_set_num_threads(std::max(1, threads));
  try {
    const Mesh mesh = readMesh(argv[1]);
    const Model model = readModel(argv[2], mesh);
    const std::string out = argv[3];
    const double millions = static_cast<double>(mesh.nodeCount()) / 1e6;
    std::printf("nodes %zu cells %zu threads %d runs %d\n", mesh.nodeCount(), mesh.cells.size(), threads, runs);

    std::vector<std::pair<const char*, double>> setup;
    const auto timed = [&](const char* phase, const std::function<void()>& body) {
      setup.emplace_back(phase, medianSeconds(runs, body));
    };
    timed("bind model", [&] { const HeatProblem p(mesh, model); });
    const HeatProblem problem(mesh, model);
    std::vector<std::int32_t> order;
    timed("node order", [&] { order = hilbertOrder(mesh.xyz); });
    timed("numbering", [&] { const DofMap d(mesh, order, problem.fixedNodes(), problem.masters()); });
    const DofMap dofs(mesh, order, problem.fixedNodes(), problem.masters());
    const std::vector<std::int32_t> position = inversePermutation(order);
    std::vector<std::int32_t> cells;
    timed("cell order", [&] { cells = localityOrder(mesh.cells, position); });
    AssemblyElements elements;
    timed("element gather", [&] { elements = assemblyElements(mesh, cells, couplingPieces(problem)); });
    timed("colours", [&] { const CellColouring c = colourCells(cells, elements, position); });
    AssemblyElements taken;
    setup.emplace_back("pattern", medianSeconds(runs, [&] { const CsrMatrix A = freeCouplings(std::move(taken), dofs); },
                                                [&] { taken = elements; }));
    double layout = 0.0;
    for (const auto& s : setup) layout += s.second;
    setup.emplace_back("(layout whole)", medianSeconds(runs, [&] { const SystemLayout l = buildLayout(problem); }));
    const SystemLayout l = buildLayout(problem);
    timed("assembler lists", [&] { const Assembler a(problem, l.dofs, l.colouring); });
    timed("fixed-group split", [&] { const FixedGroupHeat f(problem); });
    timed("cell check", [&] { checkCells(mesh); });
    double total = 0.0;
    for (const auto& s : setup) {
      line(s.first, s.second);
      if (s.first[0] != '(') total += s.second;
    }
    line("set-up", total);
    std::vector<double> whole;
    std::unique_ptr<HeatSolver> solver;
    for (int r = 0; r < runs; ++r) {
      solver.reset();
      solver = std::make_unique<HeatSolver>(mesh, model, SolverSettings{});
      whole.push_back(solver->times().setup);
    }
    std::sort(whole.begin(), whole.end());
    line("set-up of a run", whole[whole.size() / 2]);
    line("set-up bound", 0.3 * millions);

    // Each write goes to a new file, as a run's does (a file written over
    // would take the pages the old one frees); the two kinds take turns.
    const std::vector<double> T(mesh.nodeCount(), 0.5), q(3 * mesh.cells.size(), 0.25);
    const std::string vtu = out + "/setup_bench.vtu", copy = out + "/setup_bench_copy.vtu";
    writeVtu(vtu, mesh, {{"temperature", 1, T.data()}}, {{"heat_flux", 3, q.data()}});
    std::ifstream in(vtu, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(vtu.c_str());
    std::vector<double> vtuTimes, rawTimes;
    for (int r = 0; r < runs; ++r) {
      double start = secondsNow();
      writeVtu(vtu, mesh, {{"temperature", 1, T.data()}}, {{"heat_flux", 3, q.data()}});
      vtuTimes.push_back(secondsNow() - start);
      start = secondsNow();
      writeAtOnce(copy, bytes);
      rawTimes.push_back(secondsNow() - start);
      ::unlink(vtu.c_str());
      ::unlink(copy.c_str());
    }
    const std::vector<double> field = solver->initialField();
    line("heat flux", medianSeconds(runs, [&] { const std::vector<double> flux = solver->cellHeatFlux(field); }));
    std::sort(vtuTimes.begin(), vtuTimes.end());
    std::sort(rawTimes.begin(), rawTimes.end());
    const double raw = rawTimes[rawTimes.size() / 2];
    std::printf("vtu bytes %zu\n", bytes.size());
    line("vtu write", vtuTimes[vtuTimes.size() / 2]);
    line("write() of its bytes", raw);
    line("write bound", 1.2 * raw);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "thermal_setup: %s\n", e.what());
    return 1;
  }
  return 0;
}
