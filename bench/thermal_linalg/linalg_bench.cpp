// Times the AMG set-up and the preconditioned CG solve on generated heat
// conduction matrices for several thread counts, and checks that x is the
// same to the bit for each.
//
//   thermal_linalg_bench [--case tri|tet|quad|p2] [--n N] [--threads 1,2,4,8,15]
//                        [--runs R] [--rtol T] [--theta T] [--pmax P] [--block B]
//                        [--mass M] [--plain]

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "PoissonProblems.h"
#include "linalg/Amg.h"
#include "linalg/Krylov.h"
#include "linalg/Ordering.h"

using namespace thermal;

namespace {

struct Args {
  std::string kind = "tri";
  int n = 979;
  std::vector<int> threads = {1, 2, 4, 8, 15};
  int runs = 3;
  double rtol = 1e-10;
  double mass = 0.0;
  bool plain = false;  // Jacobi CG instead of AMG
  AmgOptions amg;
};

// Splits at commas: "1,2,8" gives three thread counts, each of which becomes one row of the table
// in the order given.
std::vector<int> parseList(const char* s) {
  std::vector<int> v;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) v.push_back(std::atoi(item.c_str()));
  return v;
}

Args parse(int argc, char** argv) {
  Args a;
  // Arguments are read as name and value pairs, so --plain and --sa take a number too: --plain 1
  // chooses Jacobi.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    const char* v = argv[i + 1];
    // --sweeps sets the sweeps before and after the coarse correction to one value, and --sa
    // chooses aggregation for a nonzero number and classical coarsening for 0.
    if (k == "--case") a.kind = v;
    else if (k == "--n") a.n = std::atoi(v);
    else if (k == "--threads") a.threads = parseList(v);
    else if (k == "--runs") a.runs = std::atoi(v);
    else if (k == "--rtol") a.rtol = std::atof(v);
    else if (k == "--theta") a.amg.strengthThreshold = std::atof(v);
    else if (k == "--pmax") a.amg.interpolationMaxElements = std::atoi(v);
    else if (k == "--trunc") a.amg.interpolationTruncation = std::atof(v);
    else if (k == "--block") a.amg.smootherBlockRows = std::atoi(v);
    else if (k == "--sweeps") a.amg.preSweeps = a.amg.postSweeps = std::atoi(v);
    else if (k == "--mass") a.mass = std::atof(v);
    else if (k == "--sa") a.amg.coarsening = std::atoi(v) ? AmgCoarsening::Aggregation : AmgCoarsening::Classical;
    else if (k == "--eps") a.amg.aggregationThreshold = std::atof(v);
    else if (k == "--plain") a.plain = std::atoi(v) != 0;
    else {
      std::fprintf(stderr, "unknown option %s\n", k.c_str());
      std::exit(2);
    }
  }
  return a;
}

// Any name other than tet, quad and p2 gives linear triangles, which is how the default "tri" is
// matched.
test::ElementKind kindOf(const std::string& s) {
  if (s == "tet") return test::ElementKind::Tetrahedron4;
  if (s == "quad") return test::ElementKind::Quadrangle4;
  if (s == "p2") return test::ElementKind::Triangle6;
  return test::ElementKind::Triangle3;
}

// The steady clock does not jump when the system time is adjusted, so differences stay valid.
double seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Works on the bit patterns, so even 0.0 and -0.0 give different hashes, and the order of the
// values matters. The multiplier is odd, which makes each step reversible modulo 2^64: two vectors
// of equal length that differ in a single value cannot share a hash.
std::uint64_t hashOf(const std::vector<double>& x) {
  std::uint64_t h = 1469598103934665603ULL;
  for (double v : x) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    h = (h ^ bits) * 1099511628211ULL;
  }
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  const Args args = parse(argc, argv);
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {  // the machine should be idle
    char load[64] = {};
    if (std::fgets(load, sizeof load, f)) std::printf("load average: %s", load);
    std::fclose(f);
  }
  auto t0 = std::chrono::steady_clock::now();
  const CsrMatrix natural = test::heatMatrix(test::structuredMesh(kindOf(args.kind), args.n), args.mass);
  const double tAssemble = seconds(t0);
  t0 = std::chrono::steady_clock::now();
  const std::vector<std::int32_t> perm = reverseCuthillMcKee(natural);
  const double tRcm = seconds(t0);
  // The solves use the reordered matrix; the natural one is kept for the bandwidth comparison
  // printed below.
  const CsrMatrix A = permuteSymmetric(natural, perm);
  // Made once, in the numbering of A, so that all thread counts solve the same system and their
  // hashes can be compared.
  const std::vector<double> b = test::rightHandSide(A.n, 7);
  std::printf("case %s n %d: %d rows, %lld entries (%.2f per row); assembly %.2f s, RCM %.3f s, bandwidth %lld -> %lld\n",
              args.kind.c_str(), args.n, A.n, static_cast<long long>(A.nnz()), double(A.nnz()) / A.n, tAssemble, tRcm,
              static_cast<long long>(bandwidth(natural)), static_cast<long long>(bandwidth(A)));

  std::printf("| threads | set-up s | solve s | total s | iterations | rel. residual | levels | op. cplx | grid cplx | hierarchy B/row | x hash |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
  for (int threads : args.threads) {
    omp_set_num_threads(threads);
    // Starts above any real time so that the first run replaces it. The minimum is kept since
    // other load on the machine only adds time; set-up and solve may take theirs from different
    // runs, and the total is the sum of the two.
    double bestSetup = 1e30, bestSolve = 1e30;
    SolveResult result;
    std::vector<double> x;
    std::size_t bytes = 0;
    // These values stand in the table for the Jacobi case, which has one level and no hierarchy to
    // ask.
    std::size_t levelCount = 1;
    double opc = 1, gc = 1;
    for (int run = 0; run < args.runs; ++run) {
      // Each run starts from zero again; starting from the previous solution would shorten the
      // solve.
      x.assign(A.n, 0.0);
      t0 = std::chrono::steady_clock::now();
      std::unique_ptr<Preconditioner> M;
      if (args.plain)
        M = std::make_unique<JacobiPreconditioner>(A);
      else
        M = std::make_unique<AmgPreconditioner>(A, args.amg);
      bestSetup = std::min(bestSetup, seconds(t0));
      t0 = std::chrono::steady_clock::now();
      SolveOptions opt;
      opt.rtol = args.rtol;
      // Jacobi CG needs far more iterations than AMG on fine meshes, hence the larger cap.
      opt.maxIter = args.plain ? 100000 : 1000;
      result = solveCg(A, b.data(), x.data(), *M, opt);
      bestSolve = std::min(bestSolve, seconds(t0));
      bytes = M->bytes();
      // Null for the Jacobi preconditioner, so the hierarchy's figures are read only when there is
      // one.
      if (auto* amg = dynamic_cast<AmgPreconditioner*>(M.get())) {
        levelCount = amg->levels().size();
        const AmgSetupTimes& st = amg->setupTimes();
        if (run == args.runs - 1)
          std::printf("  set-up phases (last run): strength %.3f, splitting %.3f, interpolation %.3f, galerkin %.3f, smoother %.3f\n",
                      st.strength, st.splitting, st.interpolation, st.galerkin, st.smoother);
        opc = amg->operatorComplexity();
        gc = amg->gridComplexity();
        // The level sizes are printed once, in the first run of the first thread count, to keep
        // the output short.
        if (run == 0 && threads == args.threads.front())
          for (const AmgLevelInfo& l : amg->levels())
            std::printf("  level: %d rows, %lld entries (%.1f per row), P %lld entries\n", l.rows,
                        static_cast<long long>(l.nnz), double(l.nnz) / std::max(1, l.rows),
                        static_cast<long long>(l.interpolationNnz));
      }
    }
    // The hash is that of the last run's x. Equal hashes down the column are the check that the
    // thread count does not change the result.
    std::printf("| %d | %.3f | %.3f | %.3f | %d | %.2e | %zu | %.2f | %.2f | %.0f | %016llx |\n", threads, bestSetup,
                bestSolve, bestSetup + bestSolve, result.iterations, result.relativeResidual, levelCount, opc, gc,
                double(bytes) / A.n, static_cast<unsigned long long>(hashOf(x)));
    // Shows each finished row at once, even when the output goes to a pipe or file.
    std::fflush(stdout);
  }
  return 0;
}
