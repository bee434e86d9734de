#include "app/Options.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <iostream>
#include <sstream>

#include "core/Error.h"
#include "core/Version.h"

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
  o.writeVtu = o.writeMsh = false;
  std::istringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (item == "vtu") o.writeVtu = true;
    else if (item == "msh") o.writeMsh = true;
    else throw CLI::ValidationError("--format", "'" + item + "' is not a format; use vtu, msh or vtu,msh");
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

}  // namespace

std::string defaultOutputBase(const std::string& meshPath) {
  std::string name = meshPath.substr(meshPath.find_last_of('/') + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name.empty() ? "thermal" : name;
}

ParsedCommandLine parseCommandLine(int argc, const char* const* argv) {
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
  app.add_option("--format", formats, "comma list of result formats: vtu, msh")->capture_default_str();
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
  } catch (const CLI::ParseError& e) {
    return optionError(parsed, e.what(), EXIT_USAGE);
  }
  if (quiet) o.verbosity = 0;
  // without -o the .msh result must not land on the mesh itself
  o.mshBase = o.base.empty() ? defaultOutputBase(o.mesh) + "_result" : o.base;
  if (o.base.empty()) o.base = defaultOutputBase(o.mesh);
  return parsed;
}

}  // namespace thermal
