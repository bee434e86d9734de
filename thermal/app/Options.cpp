#include "app/Options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/Error.h"
#include "core/Version.h"
#include "model/ModelText.h"

namespace thermal {
namespace {

// "X,Y,Z" as three finite numbers.
std::array<double, 3> parsePoint(const std::string& text) {
  std::array<double, 3> p{};
  std::istringstream in(text);
  char comma = 0;
  if (!(in >> p[0] >> comma) || comma != ',' || !(in >> p[1] >> comma) || comma != ',' ||
      !(in >> p[2]) || !(in >> std::ws).eof())
    throw CLI::ValidationError("--probe", "'" + text + "' is not a point X,Y,Z (e.g. 0.5,0.25,0)");
  for (double v : p)
    if (!std::isfinite(v)) throw CLI::ValidationError("--probe", "'" + text + "' has a coordinate that is not finite");
  return p;
}

void applyFormats(const std::string& list, Options& o) {
  o.writeVtu = o.writeMsh = o.msh22 = false;
  std::istringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (item == "vtu") o.writeVtu = true;
    else if (item == "msh") o.writeMsh = true;
    else if (item == "msh22") o.writeMsh = o.msh22 = true;
    else throw CLI::ValidationError("--format", "'" + item + "' is not a format; use vtu, msh, msh22 or vtu,msh");
  }
  if (!o.writeVtu && !o.writeMsh) throw CLI::ValidationError("--format", "give at least one of vtu, msh");
}

// A bad option value (status 1) or a usage error (status 2): one line.
ParsedCommandLine& optionError(ParsedCommandLine& parsed, const std::string& what, int status) {
  std::cerr << "thermal: " << what << " (see thermal --help)\n";
  parsed.action = ParsedCommandLine::Action::Exit;
  parsed.exitStatus = status;
  return parsed;
}

// The first argument that looks like an option but is none of app's, or
// empty ("-5" and "-.5" are numbers, not options).
std::string unknownOption(const CLI::App& app, int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.size() < 2 || a[0] != '-' || std::isdigit(static_cast<unsigned char>(a[1])) || a[1] == '.') continue;
    if (a == "--") break;
    const std::string name = a[1] == '-' ? a.substr(0, a.find('=')) : a.substr(0, 2);
    if (!app.get_option_no_throw(name)) return name;
  }
  return "";
}

// An unknown option named with the known one nearest to it.
std::string unknownOptionText(const CLI::App& app, const std::string& option) {
  std::vector<std::string> names;
  for (const CLI::Option* o : app.get_options()) {
    for (const std::string& n : o->get_lnames()) names.push_back("--" + n);
    for (const std::string& n : o->get_snames()) names.push_back("-" + n);
  }
  return "unknown option " + quotedToken(option) + "; did you mean '" + closestWord(option, names) + "'?";
}

bool endsWithGeo(const std::string& path) {
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ".geo";
}

// A .geo given as the mesh: how to mesh it, in 3-D when it defines volumes.
std::string geometryHint(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const char* dim = text.str().find("Volume") != std::string::npos ? "-3" : "-2";
  const std::string msh = path.substr(0, path.size() - 4) + ".msh";
  return path + " is a Gmsh geometry file, not a mesh: mesh it first with 'gmsh " + dim + " " + path +
         "' (it writes " + msh + "), then run thermal " + msh;
}

}  // namespace

std::string defaultOutputBase(const std::string& meshPath) {
  std::string name = meshPath.substr(meshPath.find_last_of('/') + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name.empty() ? "thermal" : name;
}

namespace {

bool isPetscOption(const std::string& a) {
  if (a.size() < 3 || a[0] != '-' || !std::isalpha(static_cast<unsigned char>(a[1]))) return false;
  // a thermal short option with its value attached (-v3, -t4) is not one
  return !std::all_of(a.begin() + 2, a.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// Whether the command line asks for the PETSc back end (--backend petsc
// or --backend=petsc); only such a run takes PETSc options.
bool asksForPetsc(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--backend=petsc") return true;
    if (a == "--backend" && i + 1 < argc && std::string(argv[i + 1]) == "petsc") return true;
  }
  return false;
}

}  // namespace

SplitArguments splitPetscArguments(int argc, const char* const* argv) {
  SplitArguments split;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (i == 0 || !isPetscOption(a)) {
      split.thermal.push_back(a);
      continue;
    }
    split.petsc.push_back(a);
    if (i + 1 < argc && argv[i + 1][0] != '-') split.petsc.push_back(argv[++i]);
  }
  return split;
}

ParsedCommandLine parseCommandLine(int argc, const char* const* argv) {
  if (!asksForPetsc(argc, argv)) return parseOwnArguments(argc, argv);
  const SplitArguments split = splitPetscArguments(argc, argv);
  std::vector<const char*> own;
  for (const std::string& a : split.thermal) own.push_back(a.c_str());
  ParsedCommandLine parsed = parseOwnArguments(static_cast<int>(own.size()), own.data());
  parsed.options.petscArguments = split.petsc;
  return parsed;
}

// thermal's own arguments.
ParsedCommandLine parseOwnArguments(int argc, const char* const* argv) {
  ParsedCommandLine parsed;
  Options& o = parsed.options;
  CLI::App app{"thermal: steady and transient heat conduction on Gmsh meshes by the finite element method"};
  app.set_version_flag("--version", std::string("thermal ") + THERMAL_VERSION);
  std::string formats = "vtu";
  std::vector<std::string> probes;
  bool quiet = false;

  app.add_option("MESH", o.mesh, "Gmsh mesh file (MSH 2.2 or 4.1, ASCII or binary)")->required();
  app.add_option("-m,--model", o.model, "model file with the parameters")->capture_default_str();
  app.add_option("-o,--output", o.base, "output base name (default: the mesh file's stem)");
  app.add_option("--format", formats, "comma list of result formats: vtu, msh (MSH 4.1), msh22 (MSH 2.2)")->capture_default_str();
  app.add_option("--rtol", o.rtol, "relative residual tolerance of each linear solve")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  app.add_option("--solver", o.solver, "linear solver: amg (CG with multigrid), cg, jacobi")
      ->capture_default_str()
      ->check(CLI::IsMember({"amg", "cg", "jacobi"}));
  app.add_option("-t,--threads", o.threads, "threads (default: all cores)")->check(CLI::PositiveNumber);
  app.add_option("--probe", probes, "temperature at X,Y,Z at every output time (repeatable)")
      ->allow_extra_args(false)
      ->take_last();
  app.add_option("-v,--verbosity", o.verbosity,
                 "0 errors, 1 warnings, 2 one line per step (default), 3 phase timings, 4 debug")
      ->check(CLI::Range(0, 4));
  app.add_flag("-q,--quiet", quiet, "errors only (verbosity 0)");
  app.add_flag("--view", o.view, "show the result in the viewer window");
  app.add_option("--backend", o.backend, "serial, or petsc under mpirun")
      ->capture_default_str()
      ->check(CLI::IsMember({"serial", "petsc"}));
  app.add_flag("--root-read", o.rootRead,
               "with --backend petsc: rank 0 reads and partitions the whole mesh (default for MSH 4.1 and 2.2: every "
               "rank reads its share of the file and the ranks partition together)");
  app.add_option("--partition", o.partition,
                 "with --backend petsc: how the cells are split among the ranks: hilbert (along a Hilbert curve "
                 "through their centroids, fast) or scotch (PT-Scotch on the cells' graph, fewer cut facets)")
      ->capture_default_str()
      ->check(CLI::IsMember({"hilbert", "scotch"}));

  // Each --probe takes one point; the option is repeated, not given a list.
  app.get_option("--probe")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);

  try {
    app.parse(argc, argv);
    applyFormats(formats, o);
    for (const std::string& p : probes) o.probes.push_back(parsePoint(p));
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    parsed.action = ParsedCommandLine::Action::Exit;
    return parsed;
  } catch (const CLI::CallForVersion&) {
    std::cout << "thermal " << THERMAL_VERSION << "\n";
    parsed.action = ParsedCommandLine::Action::Exit;
    return parsed;
  } catch (const CLI::ValidationError& e) {
    return optionError(parsed, e.what(), EXIT_BAD_INPUT);
  } catch (const CLI::ConversionError& e) {
    return optionError(parsed, e.what(), EXIT_BAD_INPUT);
  } catch (const CLI::RequiredError& e) {
    // an unknown option is the likelier fault than the MESH it hid
    const std::string unknown = unknownOption(app, argc, argv);
    return optionError(parsed, unknown.empty() ? e.what() : unknownOptionText(app, unknown), EXIT_USAGE);
  } catch (const CLI::ExtrasError&) {
    const std::string unknown = unknownOption(app, argc, argv);
    const std::vector<std::string> extras = app.remaining();
    return optionError(parsed,
                       !unknown.empty() ? unknownOptionText(app, unknown)
                                        : "unexpected argument " + quotedToken(extras.empty() ? "" : extras.front()) +
                                              ": thermal takes one MESH",
                       EXIT_USAGE);
  } catch (const CLI::ParseError& e) {
    return optionError(parsed, e.what(), EXIT_USAGE);
  }
  if (endsWithGeo(o.mesh)) {
    std::cerr << "thermal: " << geometryHint(o.mesh) << "\n";
    parsed.action = ParsedCommandLine::Action::Exit;
    parsed.exitStatus = EXIT_BAD_INPUT;
    return parsed;
  }
  if (quiet) o.verbosity = 0;
  // without -o the .msh result must not land on the mesh itself
  o.mshBase = o.base.empty() ? defaultOutputBase(o.mesh) + "_result" : o.base;
  if (o.base.empty()) o.base = defaultOutputBase(o.mesh);
  return parsed;
}

int launcherProcessCount() {
  // Open MPI, MPICH and Intel MPI (PMI), MVAPICH, PMIx launchers
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMI_SIZE", "MV2_COMM_WORLD_SIZE", "PMIX_SIZE"}) {
    const char* value = std::getenv(name);
    if (!value) continue;
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    if (end != value && n > 0) return static_cast<int>(std::min<long>(n, 1 << 30));
  }
  return 1;
}

}  // namespace thermal
