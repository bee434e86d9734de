// PROTOTYPE, not used by the solver: amg set-up with the row sort of the
// Galerkin product replaced. CMake builds this program with a copy of the
// multigrid source whose selection sort first calls sortRowFast. The rows
// handed to that sort never hold a column twice, so any sort leaves the
// same columns and values in the same places; the program prints a hash of
// the hierarchy and of x after three cycles, to be compared with the
// amg_hash that thermal_bench prints for the real set-up.
//
// Usage: amg_sort_proto CASE_DIR [--runs N] [--tsv FILE]
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AMG.h"
#include "FeModel.h"
#include "Solver.h"
#include "bench_util.h"

// Sorts positions start .. end - 1 of cols ascending, moving vals along.
// Short rows by insertion, long rows through std::sort of (column, value).
bool sortRowFast(int* cols, double* vals, int start, int end) {
  const int len = end - start;
  if (len <= 32) {
    for (int i = start + 1; i < end; ++i) {
      const int c = cols[i];
      const double v = vals[i];
      int j = i - 1;
      for (; j >= start && cols[j] > c; --j) {
        cols[j + 1] = cols[j];
        vals[j + 1] = vals[j];
      }
      cols[j + 1] = c;
      vals[j + 1] = v;
    }
    return true;
  }
  static std::vector<std::pair<int, double>> row;
  row.resize(len);
  for (int i = 0; i < len; ++i) row[i] = {cols[start + i], vals[start + i]};
  std::sort(row.begin(), row.end(),
            [](const std::pair<int, double>& a, const std::pair<int, double>& b) {
              return a.first < b.first;
            });
  for (int i = 0; i < len; ++i) {
    cols[start + i] = row[i].first;
    vals[start + i] = row[i].second;
  }
  return true;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: amg_sort_proto CASE_DIR [--runs N] [--tsv FILE]\n";
    return 2;
  }
  std::string dir = argv[1], tsv;
  int runs = 3;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]) / 2);
    if (std::string(argv[i]) == "--tsv") tsv = argv[i + 1];
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const std::string name = dir.substr(dir.rfind('/') + 1);
  if (chdir((dir + "/steady").c_str()) != 0) return 1;
  std::string mesh = dir + "/mesh.msh";
  std::vector<char> path(mesh.begin(), mesh.end());
  path.push_back('\0');

  FeModel model(path.data());
  std::unique_ptr<SolverHeat> solver;
  {
    QuietCout quiet;
    model.readModel();
    solver.reset(new SolverHeat(model));
    solver->assembleGAM();
    solver->assembleGRHSV();
    solver->dirichletBC();
  }
  const int n = solver->neq;
  int sizes[11] = {0};
  int* ar[11] = {nullptr};
  int* ac[11] = {nullptr};
  double* av[11] = {nullptr};
  double* ad[11] = {nullptr};
  int* wr[10] = {nullptr};
  int* wc[10] = {nullptr};
  double* wv[10] = {nullptr};
  std::vector<double> setup;
  unsigned hash = 0;
  for (int k = 0; k < runs; ++k) {
    QuietCout quiet;
    amg_init(solver->nrow, solver->ncol, solver->A, ar, ac, av, ad, sizes, n);
    const double t0 = now();
    const int level = amg_setup(ar, ac, av, ad, wr, wc, wv, sizes, 10, 0.25);
    setup.push_back(now() - t0);
    std::vector<double> x(n, 0.0);
    for (int j = 0; j < 3; ++j)
      amg_solve(ar, ac, av, ad, wr, wc, wv, x.data(), solver->b, sizes, 2, 1, level, 0);
    hash = hashHierarchy(ar, ac, av, ad, wr, wc, wv, sizes, level, 2166136261u);
    hash = hashBytes(x.data(), x.size() * sizeof(double), hash);
    for (int l = 0; l <= level; ++l) {
      delete[] ar[l];
      delete[] ac[l];
      delete[] av[l];
      delete[] ad[l];
    }
    for (int l = 0; l < level; ++l) {
      delete[] wr[l];
      delete[] wc[l];
      delete[] wv[l];
    }
  }
  solver.reset();
  model.deleteModel();
  const double t = median(setup);
  std::cout << name << "  amg_sort_setup " << t << " s\n"
            << name << "  amg_sort_hash " << hash << " \n";
  if (!tsv.empty()) {
    std::ofstream out(tsv, std::ios::app);
    out << name << "\tamg_sort_setup\t" << t << "\ts\n"
        << name << "\tamg_sort_hash\t" << hash << "\t\n";
  }
  return 0;
}
