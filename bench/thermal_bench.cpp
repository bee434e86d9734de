// Benchmark of every phase of a thermal_solver run on one benchmark case,
// timed through the project's own functions, beside the machine's limits
// and reference libraries. Prints one "key value" line per figure.
//
// Usage: thermal_bench CASE_DIR [--runs N] [--whole N] [--solver EXE]
//                               [--no-hypre] [--no-amg] [--steady-only]
//                               [--tsv FILE]
//        thermal_bench --table FILE     (markdown table of a TSV file)
// CASE_DIR holds mesh.msh, steady/model.txt and transient/model.txt, as
// bench/make_meshes.sh makes them.
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AMG.h"
#include "FeModel.h"
#include "Locality.h"
#include "PCG.h"
#include "Solver.h"
#include "bench_util.h"
#include "references.h"

using namespace linalg;

namespace {

// Settings of one benchmark run, filled in by main and then only read. main makes relative dir and
// solver paths absolute, because benchCase changes into the case's steady directory and the child
// in wholeRun changes directory again.
struct Options {
  std::string dir;
  std::string name;
  std::string solver;
  std::string tsv;
  int runs = 5;
  int whole = 3;
  bool hypre = true;
  bool amg = true;
  bool transient = true;  // whole runs of the transient model too
  // Whatever both runs share, the set-up and the first k1 passes, drops out of the difference.
  // With caps 5 and 55, times of 0.3 s and 2.8 s give 2.5 / 50 = 0.05 s per pass.
  int k1 = 5, k2 = 55;   // pass counts whose time difference gives one pass
  int kCheck = 110;      // passes of the bit-identity check (one residual line)
  double theta = 0.25;   // strength threshold for amg and BoomerAMG
};

class Report {
public:
  Report(std::string name, std::string tsv) : name_(std::move(name)), tsv_(std::move(tsv)) {}
  // Opens the TSV in append mode for each figure and closes it again, so rows written so far
  // survive a later crash, and repeated runs or several cases add to one file.
  void put(const std::string& key, double value, const std::string& unit) {
    // The flush by endl matters beyond display: wholeRun forks, and text still buffered here would
    // be copied into the child and written a second time by its freopen.
    std::cout << name_ << "  " << key << " " << std::setprecision(10) << value << " "
              << unit << std::endl;
    if (!tsv_.empty()) {
      std::ofstream out(tsv_, std::ios::app);
      out << std::setprecision(10) << name_ << '\t' << key << '\t' << value << '\t' << unit << '\n';
    }
  }

private:
  std::string name_, tsv_;
};

// Median over runs of the time per pass of a CG solver, from the difference
// of two capped runs. Each run starts from x = 0.
template <class Solve>
double passSeconds(const Options& o, int n, Solve solve) {
  std::vector<double> perPass;
  // One x serves all runs, so its allocation stays out of the timed part.
  std::vector<double> x(n);
  for (int k = 0; k < o.runs; ++k) {
    double t[2];
    const int caps[2] = {o.k1, o.k2};
    for (int m = 0; m < 2; ++m) {
      // Both runs must start alike, or the first k1 passes would not cancel in the subtraction
      // below.
      std::fill(x.begin(), x.end(), 0.0);
      QuietCout quiet;
      const double t0 = now();
      solve(x.data(), caps[m]);
      t[m] = now() - t0;
    }
    // Holds only if solve really makes as many passes as its cap; a solver that stopped early
    // would make the time per pass look too small.
    perPass.push_back((t[1] - t[0]) / double(o.k2 - o.k1));
  }
  return median(perPass);
}

// Runs a solver from x = 0 for the given passes; returns x and its output.
template <class Solve>
std::pair<std::vector<double>, std::string> capture(int n, int passes, Solve solve) {
  std::vector<double> x(n, 0.0);
  std::ostringstream text;
  // Sends what solve prints through std::cout into text, so that two solvers' printed lines can be
  // compared as strings.
  std::streambuf* saved = std::cout.rdbuf(text.rdbuf());
  const int iter = solve(x.data(), passes);
  // Must happen before the return: text is destroyed there, and std::cout would be left pointing
  // at a dead buffer.
  std::cout.rdbuf(saved);
  // With the iteration count appended, comparing the text also compares the return values.
  text << "returned " << iter << "\n";
  return {x, text.str()};
}

// Mean |i - j| over the stored entries (i, j) of a CSR matrix.
double meanIndexDistance(const int* r, const int* c, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = r[i], e = r[i + 1]; j < e; ++j) sum += std::abs(i - c[j]);
  // r[n] is the number of stored entries; an empty matrix gives 0 instead of a division by zero. A
  // full tridiagonal matrix of 3 rows has 7 entries, 4 of them at distance 1, so the mean is 4 / 7
  // = 0.57.
  return r[n] > 0 ? sum / double(r[n]) : 0.0;
}

// Stricter than comparing with ==, since 0.0 and -0.0 count as different. The sizes are compared
// first, so memcmp cannot read past the shorter vector.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

void benchAmg(const Options& o, Report& rep, const int* r, const int* c,
              const double* v, const double* b, int n) {
  // init and setup get one time per run and cycle gets three, so the cycle median is taken over
  // all cycles of all runs.
  std::vector<double> init, setup, cycle;
  int level = 0;
  long coarseRows = 0, coarseNnz = 0;
  unsigned hash = 0;  // of the hierarchy and of x after three cycles
  // Half the runs of the other phases, but at least one: 5 gives 2, and 1 gives 1.
  const int runs = std::max(1, o.runs / 2);
  for (int k = 0; k < runs; ++k) {
    QuietCout quiet;
    AmgHierarchy h;  // released at the end of each run
    // These pointers alias the arrays held by h and are valid only within this pass of the loop.
    int* const sizes = h.matrixSizes;
    int** const ar = h.ar;
    int** const ac = h.ac;
    double** const av = h.av;
    double** const ad = h.ad;
    int** const wr = h.wr;
    int** const wc = h.wc;
    double** const wv = h.wv;
    double t0 = now();
    // Has to precede amg_setup, which works on the arrays handed over here.
    amg_init(r, c, v, ar, ac, av, ad, sizes, n);
    init.push_back(now() - t0);
    t0 = now();
    // The result is used as the index of the last level, not as a count, hence the l <= level
    // below and the level + 1 in the report.
    level = amg_setup(ar, ac, av, ad, wr, wc, wv, sizes, 10, o.theta);
    setup.push_back(now() - t0);
    // Zeroed once per run and not between cycles, so the three cycles continue from each other and
    // the hash of x covers their joint result.
    std::vector<double> x(n, 0.0);
    for (int j = 0; j < 3; ++j) {
      t0 = now();
      amg_solve(ar, ac, av, ad, wr, wc, wv, x.data(), b, sizes, 2, 1, level, 0);
      cycle.push_back(now() - t0);
    }
    hash = hashHierarchy(ar, ac, av, ad, wr, wc, wv, sizes, level, 2166136261u);
    // Continues from the hierarchy's hash, so the single figure depends on the matrices of the
    // levels and on x.
    hash = hashBytes(x.data(), x.size() * sizeof(double), hash);
    // Reset in each run, or the sums would grow with the number of runs; the figures reported are
    // those of the last one.
    coarseRows = coarseNnz = 0;
    for (int l = 0; l <= level; ++l) {
      coarseRows += sizes[l];
      coarseNnz += ar[l][sizes[l]];
    }
  }
  rep.put("amg_init", median(init), "s");
  rep.put("amg_setup", median(setup), "s");
  rep.put("amg_cycle", median(cycle), "s");
  rep.put("amg_levels", level + 1, "");
  // A 32-bit hash fits a double exactly, and its largest value, 4294967295, has ten digits, just
  // what Report's precision prints without rounding.
  rep.put("amg_hash", hash, "");
  // Entries over all levels, level 0 included, relative to the given matrix; the next figure does
  // the same for rows. Levels of 1000, 250 and 60 rows for a matrix of 1000 rows give a grid
  // complexity of 1310 / 1000 = 1.31.
  rep.put("amg_operator_complexity", double(coarseNnz) / double(r[n]), "");
  rep.put("amg_grid_complexity", double(coarseRows) / double(n), "");
}

// One thermal_solver run under /usr/bin/time -v in workDir; returns the wall
// seconds and stores the peak resident set size and the printed iteration
// count (-1 when none was printed).
double wholeRun(const std::string& exe, const std::string& mesh,
                const std::string& workDir, long& maxRssBytes, int& iterations) {
  // workDir has to be absolute, as do exe and mesh: the child changes directory before these paths
  // are used.
  const std::string timeFile = workDir + "/time.txt";
  const std::string outFile = workDir + "/stdout.txt";
  const double t0 = now();
  const pid_t pid = fork();
  // The child leaves only through execl or _exit. A plain exit would run the exit handlers
  // inherited from the parent, which still has its own work and its MPI session open.
  if (pid == 0) {
    if (chdir(workDir.c_str()) != 0) _exit(127);
    if (!freopen(outFile.c_str(), "w", stdout)) _exit(127);
    execl("/usr/bin/time", "time", "-v", "-o", timeFile.c_str(), exe.c_str(),
          mesh.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails, as on success it does not return.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Wall time from before the fork to the child's end, so it includes process start, mesh reading
  // and result writing.
  const double t = now() - t0;
  // WEXITSTATUS means something only after a normal exit, so WIFEXITED is tested first. The time
  // command passes on the status of the program it ran, so a failing solver shows up here too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::cerr << "thermal_bench: " << exe << " failed in " << workDir << "\n";
  std::ifstream in(timeFile);
  std::string line;
  maxRssBytes = 0;
  const std::string key = "Maximum resident set size (kbytes):";
  while (std::getline(in, line)) {
    const size_t at = line.find(key);
    // The line gives kilobytes of 1024 bytes: 2048 becomes 2097152.
    if (at != std::string::npos) maxRssBytes = 1024L * std::stol(line.substr(at + key.size()));
  }
  // Removed after reading so that a later run cannot pick up this run's figures.
  std::remove(timeFile.c_str());
  std::ifstream out(outFile);
  iterations = -1;
  const std::string itKey = "iterations: ";
  // Only lines that begin with the key count, and a later one replaces an earlier one, so a run
  // that prints several counts reports its last.
  while (std::getline(out, line))
    if (line.compare(0, itKey.size(), itKey) == 0) iterations = std::stoi(line.substr(itKey.size()));
  std::remove(outFile.c_str());
  return t;
}

// Each kind is both a subdirectory of the case and part of the keys. The time is the median of the
// runs, whereas wholeRun overwrites rss and iterations each time, so those come from the last run.
// Needs o.whole > 0, which benchCase checks.
void benchWhole(const Options& o, Report& rep, const std::string& mesh, int nodes) {
  for (const char* kind : {"steady", "transient"}) {
    if (!o.transient && std::string(kind) == "transient") continue;
    std::vector<double> t;
    long rss = 0;
    int iterations = -1;
    for (int k = 0; k < o.whole; ++k)
      t.push_back(wholeRun(o.solver, mesh, o.dir + "/" + kind, rss, iterations));
    rep.put(std::string("run_") + kind + "_iterations", iterations, "");
    rep.put(std::string("run_") + kind, median(t), "s");
    rep.put(std::string("run_") + kind + "_maxrss", double(rss), "B");
    rep.put(std::string("run_") + kind + "_bytes_per_node", double(rss) / nodes, "B");
  }
}

int benchCase(const Options& o) {
  Report rep(o.name, o.tsv);
  std::string mesh = o.dir + "/mesh.msh";
  // The process stays in this directory from here on; output.pos is later measured and removed by
  // its relative name.
  if (chdir((o.dir + "/steady").c_str()) != 0) {
    std::cerr << "thermal_bench: no case in " << o.dir << "\n";
    return 1;
  }
  // A writable, zero-terminated copy of the path, as FeModel is handed a char* and mesh.c_str()
  // would be const.
  std::vector<char> path(mesh.begin(), mesh.end());
  path.push_back('\0');

  // Measured first because the bound of a CG pass further down is derived from it.
  const double triad = triadBytesPerSecond(10);
  rep.put("triad", triad, "B/s");
  const long fileSize = fileBytes(mesh);
  rep.put("mesh_bytes", double(fileSize), "B");
  rep.put("read_sequential", sequentialReadBytesPerSecond(mesh, o.runs), "B/s");
  // Times constructing and deleting a throwaway model; the one that the other phases use is built
  // separately below.
  const double read = medianTime(o.runs, [&] {
    FeModel m(path.data());
    m.deleteModel();
  });
  rep.put("read", read, "s");
  rep.put("read_rate", double(fileSize) / read, "B/s");

  FeModel model(path.data());
  {
    QuietCout quiet;
    model.readModel();
  }
  rep.put("nodes", model.N, "");
  rep.put("elements", model.Ne, "");

  std::unique_ptr<SolverHeat> solver;
  std::vector<double> construct;
  // Every timed assembly gets a new solver from the second function, which has to run first since
  // the pointer starts out null. Construction is timed inside that function, giving two figures
  // from one loop.
  const double assemble = medianTime(o.runs, [&] { solver->assembleGAM(); }, [&] {
    // Frees the old solver before the new one is built; otherwise both would be in memory at once,
    // and the release would fall inside the construction time.
    solver.reset();
    const double t0 = now();
    solver.reset(new SolverHeat(model));
    construct.push_back(now() - t0);
  });
  rep.put("construct", median(construct), "s");
  rep.put("assemble", assemble, "s");
  rep.put("assemble_per_million_elements", assemble * 1e6 / model.Ne, "s");
  const double rhs = medianTime(o.runs, [&] {
    solver->assembleGRHSV();
    solver->dirichletBC();
  });
  rep.put("rhs_and_conditions", rhs, "s");

  // Taken only now because each assembly run above replaced the solver. The pointers borrow its
  // arrays and must not be used after solver.reset() below.
  const int n = solver->neq;
  const int* r = solver->nrow;
  const int* c = solver->ncol;
  const double* v = solver->A;
  const double* b = solver->b;
  int widest = 0;
  for (int i = 0; i < n; ++i) widest = std::max(widest, r[i + 1] - r[i]);
  rep.put("nnz", r[n], "");
  rep.put("widest_row", widest, "");
  rep.put("mean_index_distance", meanIndexDistance(r, c, n), "");

  // Bytes per pass over bytes per second, the time the memory traffic alone takes at the triad's
  // rate: 400 MB at 20 GB/s gives 0.02 s. A pass_over_bound figure near 1 means a pass runs close
  // to that rate.
  const double bound = pcgPassBytes(n, r[n]) / triad;
  rep.put("pass_bytes", pcgPassBytes(n, r[n]), "B");
  rep.put("pass_bound", bound, "s");
  const double pass = passSeconds(o, n, [&](double* x, int k) {
    return pcg(r, c, v, x, b, n, 0.0, k);
  });
  rep.put("pcg_pass", pass, "s");
  rep.put("pcg_pass_over_bound", pass / bound, "");
  rep.put("pcg2_pass", passSeconds(o, n, [&](double* x, int k) {
            return pcg2(r, c, v, x, b, n, 0.0, k);
          }), "s");
  const double eigen = eigenCgPassSeconds(r, c, v, b, n, o.k1, o.k2, o.runs);
  rep.put("eigen_pass", eigen, "s");
  rep.put("pcg_pass_over_eigen", pass / eigen, "");

  // pcgOrdered, the path SolverHeat::solve takes: the matrix in RCM order,
  // the same iterates bit for bit and the same printed lines as pcg.
  const auto reference = capture(n, o.kCheck, [&](double* x, int k) {
    return pcg(r, c, v, x, b, n, 0.0, k);
  });
  // old and pos are filled by the ordering and then drive the copy into pr, pc and pv, so these
  // two steps cannot be swapped. The copy has the same number of rows and entries as the original.
  std::vector<int> old(n), pos(n), pr(n + 1), pc(r[n]);
  std::vector<double> pv(r[n]);
  const double order0 = now();
  reverseCuthillMcKee(r, c, n, old.data(), pos.data());
  rep.put("rcm_order", now() - order0, "s");
  const double copy0 = now();
  permuteCsr(r, c, v, n, old.data(), pos.data(), pr.data(), pc.data(), pv.data());
  rep.put("ordered_copy", now() - copy0, "s");
  // Takes x and b in the original numbering, like pcg, which is why its result can be compared
  // with the reference without reordering.
  const auto ordered = [&](double* x, int k) {
    return pcgOrdered(pr.data(), pc.data(), pv.data(), old.data(), pos.data(), x, b, n,
                      0.0, k);
  };
  const auto got = capture(n, o.kCheck, ordered);
  // Reported as 1 or 0; it is 1 only if x matches bit for bit and the printed lines and returned
  // count match too.
  rep.put("ordered_identical",
          sameBits(got.first, reference.first) && got.second == reference.second, "");
  const double orderedPass = passSeconds(o, n, ordered);
  rep.put("ordered_pass", orderedPass, "s");
  rep.put("ordered_pass_over_bound", orderedPass / bound, "");
  // Set against mean_index_distance, this shows how much closer to the diagonal the reordering
  // brings the entries.
  rep.put("rcm_mean_index_distance", meanIndexDistance(pr.data(), pc.data(), n), "");

  if (o.amg) benchAmg(o, rep, r, c, v, b, n);
  if (o.hypre) {
    for (const bool classical : {true, false}) {
      // The same theta and number of runs as benchAmg, so that the two sets of figures can be
      // compared.
      const BoomerTimes h = boomerAmgTimes(r, c, v, b, n, o.theta, classical, std::max(1, o.runs / 2));
      const std::string tag = classical ? "boomer_rs" : "boomer_default";
      rep.put(tag + "_setup", h.setup, "s");
      rep.put(tag + "_cycle", h.cycle, "s");
    }
  }

  {
    // The temperatures of a few passes, so that the written digits vary.
    QuietCout quiet;
    pcg(r, c, v, solver->temp, b, n, 0.0, o.k1);
  }
  const double write = medianTime(o.runs, [&] { solver->writeResults(); });
  rep.put("write_results", write, "s");
  rep.put("write_rate", double(fileBytes("output.pos")) / write, "B/s");
  std::remove("output.pos");
  // A peak for the whole process, so it includes the reordered copy and the AMG runs and not just
  // the solver's own data.
  rep.put("bench_maxrss", double(peakRssBytes()), "B");
  // The solver goes before the model it was built from, and both go before the whole runs, which
  // then do not share memory with these arrays.
  solver.reset();
  model.deleteModel();

  if (o.whole > 0 && !o.solver.empty()) benchWhole(o, rep, mesh, n);
  return 0;
}

// The last path component without trailing slashes: "/data/plate/" gives "plate". The size test in
// the loop stops at "/" so that back() is not called on an empty string.
std::string caseName(const std::string& dir) {
  std::string d = dir;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  const size_t slash = d.rfind('/');
  return slash == std::string::npos ? d : d.substr(slash + 1);
}

}  // namespace

int printTable(const std::string& tsv);  // table.cpp

int main(int argc, char** argv) {
  // Handled before anything else, so printing a table starts no MPI session.
  if (argc >= 3 && std::string(argv[1]) == "--table") return printTable(argv[2]);
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option that lacks its value matches no branch and ends in the unknown-argument error, as
    // does a second case directory.
    const bool more = i + 1 < argc;
    if (a == "--runs" && more) o.runs = std::atoi(argv[++i]);
    else if (a == "--whole" && more) o.whole = std::atoi(argv[++i]);
    else if (a == "--solver" && more) o.solver = argv[++i];
    else if (a == "--tsv" && more) o.tsv = argv[++i];
    else if (a == "--no-hypre") o.hypre = false;
    else if (a == "--no-amg") o.amg = false;
    else if (a == "--steady-only") o.transient = false;
    else if (o.dir.empty() && a[0] != '-') o.dir = a;
    else {
      std::cerr << "thermal_bench: unknown argument '" << a << "'\n";
      return 2;
    }
  }
  if (o.dir.empty()) {
    std::cerr << "usage: thermal_bench CASE_DIR [--runs N] [--whole N] [--solver EXE]"
                 " [--no-hypre] [--no-amg] [--steady-only] [--tsv FILE]\n"
                 "       thermal_bench --table FILE\n";
    return 2;
  }
  if (o.dir[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) o.dir = std::string(cwd) + "/" + o.dir;
  }
  if (!o.solver.empty() && o.solver[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) o.solver = std::string(cwd) + "/" + o.solver;
  }
  o.name = caseName(o.dir);
  // Lives until main returns, so it spans the BoomerAMG timings within benchCase.
  BoomerSession mpi(&argc, &argv);
  return benchCase(o);
}
