// Markdown tables of the figures that thermal_bench appended to a TSV file
// (lines: case, key, value, unit); the last value of a key wins.
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {
using Figures = std::map<std::string, std::map<std::string, double>>;

// Assigning to the same map slot is what lets a later line replace an earlier one. Lines with
// fewer than three tab-separated fields are skipped and the unit is never read. The third field
// must start with a number, because std::stod throws otherwise. A file that can't be opened yields
// an empty map.
Figures load(const std::string& path) {
  Figures f;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, key, value;
    if (std::getline(fields, name, '\t') && std::getline(fields, key, '\t') &&
        std::getline(fields, value, '\t'))
      f[name][key] = std::stod(value);
  }
  return f;
}

// One printed column. The scale applies after any division by the over key, so it can convert
// units for plain values and ratios alike.
struct Column {
  const char* title;
  const char* key;
  double scale;   // value times scale is printed
  const char* over = nullptr;  // when set: value / value of this key
};

// Gives "-" when the case lacks the key, or when the divisor is missing or zero, so a partly
// measured case still fills its row.
std::string cell(const std::map<std::string, double>& m, const Column& col) {
  const auto a = m.find(col.key);
  if (a == m.end()) return "-";
  double value = a->second;
  if (col.over) {
    const auto b = m.find(col.over);
    if (b == m.end() || b->second == 0.0) return "-";
    // An amg_setup of 3 s over a boomer_rs_setup of 2 s prints as 1.5.
    value /= b->second;
  }
  std::ostringstream s;
  // Precision counts significant digits here, not decimals: 0.01234 s at scale 1e3 prints 12.3,
  // and 1234567 prints 1.23e+06. Keys containing "hash" get ten digits.
  s << std::setprecision(std::string(col.key).find("hash") != std::string::npos ? 10 : 3)
    << value * col.scale;
  return s.str();
}

// Prints a row for each case, sorted by name because Figures is an ordered map; the _quarter cases
// appear here as cases of their own.
void table(const Figures& f, const std::vector<Column>& cols) {
  std::cout << "| case |";
  for (const Column& c : cols) std::cout << ' ' << c.title << " |";
  std::cout << "\n|---|";
  // One right-aligned separator per column; the count has to match the header or Markdown won't
  // render a table.
  for (size_t i = 0; i < cols.size(); ++i) std::cout << "---:|";
  std::cout << "\n";
  for (const auto& [name, m] : f) {
    std::cout << "| " << name << " |";
    for (const Column& c : cols) std::cout << ' ' << cell(m, c) << " |";
    std::cout << "\n";
  }
  std::cout << "\n";
}

// Pairs a case with the one of the same name plus "_quarter" and prints full over quarter; cases
// without such a partner are left out. Only title and key of a Column are used, as a common scale
// would cancel in the ratio.
void growth(const Figures& f, const std::vector<Column>& cols) {
  std::cout << "| case (full / quarter) | nodes |";
  for (const Column& c : cols) std::cout << ' ' << c.title << " |";
  std::cout << "\n|---|---:|";
  for (size_t i = 0; i < cols.size(); ++i) std::cout << "---:|";
  std::cout << "\n";
  for (const auto& [name, full] : f) {
    const auto q = f.find(name + "_quarter");
    if (q == f.end()) continue;
    // With 40000 nodes against 10000 the node ratio is 4; a time going from 0.4 s to 2 s gives 5,
    // so that phase grows faster than the mesh. Missing or zero figures give "-", as in cell().
    auto ratio = [&](const char* key) -> std::string {
      const auto a = full.find(key);
      const auto b = q->second.find(key);
      if (a == full.end() || b == q->second.end() || b->second == 0.0) return "-";
      std::ostringstream s;
      s << std::setprecision(3) << a->second / b->second;
      return s.str();
    };
    std::cout << "| " << name << " | " << ratio("nodes") << " |";
    for (const Column& c : cols) std::cout << ' ' << ratio(c.key) << " |";
    std::cout << "\n";
  }
  std::cout << "\n";
}
}  // namespace

// Returns 1, with a message on stderr, when no figure could be loaded, and 0 once the tables are
// printed. Tables go to stdout, so they can be redirected apart from the message.
int printTable(const std::string& path) {
  const Figures f = load(path);
  if (f.empty()) {
    std::cerr << "thermal_bench: no figures in " << path << "\n";
    return 1;
  }
  std::cout << "Phases (medians):\n\n";
  // A scale of 1e3 turns stored seconds into the milliseconds named in the title, so title and
  // scale must be changed together.
  table(f, {{"nodes", "nodes", 1},
            {"nnz", "nnz", 1},
            {"read s", "read", 1},
            {"assembleGAM s", "assemble", 1},
            {"RHS+BC s", "rhs_and_conditions", 1},
            {"pcg pass ms", "pcg_pass", 1e3},
            {"pcg2 pass ms", "pcg2_pass", 1e3},
            {"amg set-up s", "amg_setup", 1},
            {"amg cycle s", "amg_cycle", 1},
            {"writeResults s", "write_results", 1},
            {"run steady s", "run_steady", 1},
            {"passes", "run_steady_iterations", 1},
            {"run transient s", "run_transient", 1},
            {"B/node", "run_steady_bytes_per_node", 1}});
  std::cout << "Limits and references:\n\n";
  // Rates are scaled to decimal units: a triad value of 1.2e10 prints as 12.
  table(f, {{"triad GB/s", "triad", 1e-9},
            {"pass bound ms", "pass_bound", 1e3},
            {"Eigen pass ms", "eigen_pass", 1e3},
            {"seq. read MB/s", "read_sequential", 1e-6},
            {"BoomerAMG RS set-up s", "boomer_rs_setup", 1},
            {"BoomerAMG RS cycle s", "boomer_rs_cycle", 1},
            {"BoomerAMG default set-up s", "boomer_default_setup", 1},
            {"BoomerAMG default cycle s", "boomer_default_cycle", 1}});
  std::cout << "Ratios that matter (targets: pass/bound <= 1.2, pass/Eigen < 1, "
               "read >= 300 MB/s, assembly < 0.5 s per million tetrahedra, "
               "amg/BoomerAMG set-up <= 2):\n\n";
  // The targets above are only text; nothing here compares figures with them. The BoomerAMG ratios
  // are divided in cell(), while the pass ratios are read from the file ready-made.
  table(f, {{"pass / bound", "pcg_pass_over_bound", 1},
            {"pass / Eigen", "pcg_pass_over_eigen", 1},
            {"read MB/s", "read_rate", 1e-6},
            {"assembly s per 1M elements", "assemble_per_million_elements", 1},
            {"amg / BoomerAMG RS set-up", "amg_setup", 1, "boomer_rs_setup"},
            {"amg / BoomerAMG default set-up", "amg_setup", 1, "boomer_default_setup"},
            {"mean abs(i-j)", "mean_index_distance", 1},
            {"widest row", "widest_row", 1}});
  std::cout << "pcgOrdered, the solver's path, beside pcg (same 1 = x and printed lines identical to pcg):\n\n";
  // pcg_pass is repeated from the first table so that both pass times stand in one row.
  table(f, {{"pcg ms", "pcg_pass", 1e3},
            {"pcgOrdered ms", "ordered_pass", 1e3},
            {"same", "ordered_identical", 1},
            {"pcgOrdered / bound", "ordered_pass_over_bound", 1},
            {"RCM order s", "rcm_order", 1},
            {"copy s", "ordered_copy", 1},
            {"RCM mean abs(i-j)", "rcm_mean_index_distance", 1}});
  std::cout << "Growth from the quarter mesh to the whole (time ratio beside node ratio):\n\n";
  // The nodes column is added by growth() itself, so it isn't listed here.
  growth(f, {{"read", "read", 1},
             {"assembleGAM", "assemble", 1},
             {"pcg pass", "pcg_pass", 1},
             {"amg set-up", "amg_setup", 1},
             {"BoomerAMG RS set-up", "boomer_rs_setup", 1},
             {"run steady", "run_steady", 1}});
  return 0;
}
