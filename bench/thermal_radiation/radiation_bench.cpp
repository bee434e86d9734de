// Times the view factors of one cavity on one thread and on all of them,
// in the same run, and prints the figures with the machine's load (the
// ratio is the figure to compare across machines).
// Usage: thermal_radiation_bench MESH GROUP... [--rays N]

#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/Error.h"
#include "mesh/MshReader.h"
#include "radiation/CavityGeometry.h"
#include "radiation/RadiosityExchange.h"
#include "radiation/ViewFactors.h"

namespace {

// The first field of the file is the average over the last minute; "?" is returned where it cannot
// be read.
std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one.empty() ? "?" : one;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace thermal;
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s MESH GROUP... [--rays N]\n", argv[0]);
    return 2;
  }
  try {
    const Mesh mesh = readMesh(argv[1]);
    ViewFactorOptions opt;
    std::vector<std::size_t> pieces;
    for (int a = 2; a < argc; ++a) {
      const std::string arg = argv[a];
      // Needs a following value; the options apply to the whole run, wherever they stand among the
      // groups.
      if (arg == "--rays" && a + 1 < argc) {
        opt.raysPerFace = std::atoi(argv[++a]);
        continue;
      }
      int tag = -1;
      // Names are keyed by dimension and tag, and only those one dimension below the mesh are
      // considered: lines of a 2D mesh, surfaces of a 3D one.
      for (const auto& g : mesh.groupNames)
        if (g.first.first == mesh.dim - 1 && g.second == arg) tag = g.first.second;
      // Collects the indices of the group's pieces, group after group in the order of the
      // arguments.
      for (std::size_t p = 0; p < mesh.pieces.size(); ++p)
        if (mesh.pieces.group[p] == tag) pieces.push_back(p);
    }
    const CavityGeometry cavity = buildCavity(mesh, pieces);
    // Read before the count is set to 1, since it is needed for the report and to restore the
    // setting later.
    const int threads = omp_get_max_threads();
    std::printf("cavity: %d faces, %zu facets (blocking ones included), %d threads, load average %s before\n",
                cavity.faceCount(), cavity.facets.size(), threads, loadAverage().c_str());
    const ViewFactors all = computeViewFactors(cavity, opt);
    std::printf("all threads: %.3f s, %d rays per face, %lld stored entries (%.1f per row, %.1f MB), raw deficit "
                "%.2e, load average %s after\n",
                all.seconds, all.raysPerFace, static_cast<long long>(all.exchange.nnz()),
                static_cast<double>(all.exchange.nnz()) / all.faces, all.bytes() / 1e6, all.rawMaxDeficit,
                loadAverage().c_str());
    omp_set_num_threads(1);
    // The same cavity and options as before, so the thread count is the only thing changed between
    // the two computations.
    const ViewFactors one = computeViewFactors(cavity, opt);
    std::printf("one thread:  %.3f s, load average %s after\n", one.seconds, loadAverage().c_str());
    // One-thread time over all-threads time: 12 s against 1.5 s gives 8. "yes" means that the
    // stored view factors agree between the two.
    std::printf("speed-up %.2f on %d threads; same bits: %s\n", one.seconds / all.seconds, threads,
                one.exchange.val == all.exchange.val ? "yes" : "NO");
    omp_set_num_threads(threads);
    std::vector<double> T(static_cast<std::size_t>(all.faces)), eps(T.size(), 0.5), Q(T.size());
    // A repeating ramp that gives the faces differing temperatures: face 0 gets 300, face 499 gets
    // 799 and face 500 gets 300 again.
    for (std::size_t i = 0; i < T.size(); ++i) T[i] = 300.0 + static_cast<double>(i % 500);
    RadiosityExchange ex(all, 5.670374419e-8);
    // Has to run before lastIterations is asked, as that reports on this solve.
    ex.heatIn(T.data(), eps.data(), 0.0, Q.data());
    std::printf("radiosity solve: %d CG iterations\n", ex.lastIterations());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "thermal_radiation_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
