// thermal._core: the run driver of the thermal program (app/Session.h) and
// the mesh reader as Python calls returning numpy arrays. The public API
// and its documentation are in the package (thermal/__init__.py).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ElementKind.h"
#include "app/Log.h"
#include "app/Session.h"
#include "core/Error.h"
#include "core/Interruption.h"
#include "core/Version.h"
#include "fem/PointLocator.h"
#include "mesh/MshReader.h"

namespace py = pybind11;

namespace thermal {
namespace {

// meshio's name of a VTK cell type (the kinds of the element table).
const char* meshioType(int vtkType) {
  switch (vtkType) {
    case 1: return "vertex";
    case 3: return "line";
    case 5: return "triangle";
    case 9: return "quad";
    case 10: return "tetra";
    case 21: return "line3";
    case 22: return "triangle6";
    case 24: return "tetra10";
    case 28: return "quad9";
    default: return nullptr;
  }
}

py::array_t<double> doubles(const double* values, std::size_t rows, std::size_t columns) {
  py::array_t<double> a({rows, columns});
  if (rows * columns > 0) std::memcpy(a.mutable_data(), values, rows * columns * sizeof(double));
  return a;
}

// The elements of a list by kind, in the order the kinds first appear:
// meshio's cell blocks, the nodes in VTK (= meshio) order.
struct Blocks {
  std::vector<std::string> types;                 // meshio type per block
  std::vector<std::vector<std::size_t>> members;  // element indices per block, in list order
};

Blocks blocksOf(const ElementList& list) {
  Blocks b;
  std::map<int, std::size_t> blockOfCode;
  for (std::size_t e = 0; e < list.size(); ++e) {
    const auto [it, added] = blockOfCode.emplace(list.code[e], b.types.size());
    if (added) {
      const ElementKind* kind = findElementKind(list.code[e]);
      const char* name = kind != nullptr ? meshioType(kind->vtkType) : nullptr;
      b.types.emplace_back(name != nullptr ? name : "gmsh:" + std::to_string(list.code[e]));
      b.members.emplace_back();
    }
    b.members[it->second].push_back(e);
  }
  return b;
}

// {meshio type: node index array (elements x nodes)} and {meshio type:
// physical tag per element}.
std::pair<py::dict, py::dict> blockArrays(const ElementList& list, const Blocks& b) {
  py::dict nodes, groups;
  for (std::size_t k = 0; k < b.types.size(); ++k) {
    const std::vector<std::size_t>& members = b.members[k];
    const std::size_t e0 = members.front();
    const int npe = list.nodeCount(e0);
    const ElementKind* kind = findElementKind(list.code[e0]);
    py::array_t<std::int64_t> n({members.size(), static_cast<std::size_t>(npe)});
    py::array_t<std::int32_t> g(members.size());
    std::int64_t* out = n.mutable_data();
    for (std::size_t i = 0; i < members.size(); ++i) {
      const std::int32_t* in = list.nodesOf(members[i]);
      for (int j = 0; j < npe; ++j) *out++ = in[kind != nullptr && kind->vtkOrder ? kind->vtkOrder[j] : j];
      g.mutable_data()[i] = list.group[members[i]];
    }
    nodes[b.types[k].c_str()] = n;
    groups[b.types[k].c_str()] = g;
  }
  return {nodes, groups};
}

// A mesh as read, for the Python side: arrays on demand and the probe
// interpolation of nodal fields.
class MeshData {
public:
  explicit MeshData(Mesh mesh) : mesh_(std::move(mesh)), cellBlocks_(blocksOf(mesh_.cells)) {}

  const Mesh& mesh() const { return mesh_; }
  py::array_t<double> points() const { return doubles(mesh_.xyz.data(), mesh_.nodeCount(), 3); }
  std::pair<py::dict, py::dict> cells() const { return blockArrays(mesh_.cells, cellBlocks_); }
  std::pair<py::dict, py::dict> boundary() const { return blockArrays(mesh_.pieces, blocksOf(mesh_.pieces)); }

  // {name: (dimension, tag)} of the named physical groups.
  py::dict groups() const {
    py::dict d;
    for (const auto& [key, name] : mesh_.groupNames) d[name.c_str()] = py::make_tuple(key.first, key.second);
    return d;
  }

  // Per-cell values (components per cell, mesh order) in the order of the
  // cell blocks.
  std::vector<double> inBlockOrder(const std::vector<double>& values, std::size_t components) const {
    std::vector<double> out;
    out.reserve(values.size());
    for (const std::vector<std::size_t>& members : cellBlocks_.members)
      for (std::size_t e : members)
        out.insert(out.end(), values.begin() + static_cast<std::ptrdiff_t>(e * components),
                   values.begin() + static_cast<std::ptrdiff_t>((e + 1) * components));
    return out;
  }

  // fields (K x nodes) at points (P x 3): K x P, by the same location and
  // interpolation as the program's probes.
  py::array_t<double> probe(const std::vector<std::array<double, 3>>& points,
                            const py::array_t<double, py::array::c_style | py::array::forcecast>& fields) const {
    if (fields.ndim() != 2 || static_cast<std::size_t>(fields.shape(1)) != mesh_.nodeCount())
      throw std::invalid_argument("probe: the field has not one value per node");
    const std::size_t k = static_cast<std::size_t>(fields.shape(0));
    const std::vector<LocatedPoint> located = locate(points);
    py::array_t<double> out({k, points.size()});
    std::vector<double> T(mesh_.nodeCount());
    for (std::size_t r = 0; r < k; ++r) {
      std::copy(fields.data() + r * T.size(), fields.data() + (r + 1) * T.size(), T.begin());
      for (std::size_t p = 0; p < located.size(); ++p) out.mutable_at(r, p) = interpolate(mesh_, located[p], T);
    }
    return out;
  }

private:
  std::vector<LocatedPoint> locate(const std::vector<std::array<double, 3>>& points) const;

  Mesh mesh_;
  Blocks cellBlocks_;
};

// The Python exception classes of the package (thermal/_errors.py).
py::object errorClass(const char* name) { return py::module_::import("thermal._errors").attr(name); }

[[noreturn]] void raise(const py::object& cls, const py::object& error) {
  PyErr_SetObject(cls.ptr(), error.ptr());
  throw py::error_already_set();
}

[[noreturn]] void raiseInputError(const InputError& e) {
  const py::object cls = errorClass("InputError");
  const py::object file = e.file().empty() ? py::none() : py::object(py::str(e.file()));
  const py::object line = e.line() > 0 ? py::object(py::int_(e.line())) : py::none();
  raise(cls, cls(e.what(), file, line));
}

// The result of a run as a dict of arrays (see thermal.Result).
py::dict resultDict(SessionResult&& r) {
  const auto mesh = std::make_shared<MeshData>(std::move(r.mesh));
  const std::size_t nodes = mesh->mesh().nodeCount(), cells = mesh->mesh().cells.size();
  const std::size_t k = r.outputs.size();
  py::array_t<double> times(k), temperature({k, nodes}), flux({k, cells, std::size_t{3}});
  py::array_t<std::int32_t> steps(k);
  const std::size_t probeCount = k > 0 ? r.outputs.front().probes.size() : 0;
  py::array_t<double> probes({k, probeCount});
  for (std::size_t i = 0; i < k; ++i) {
    const SessionOutput& o = r.outputs[i];
    times.mutable_at(i) = o.time;
    steps.mutable_at(i) = o.step;
    // rows of the arrays (data() + row * row length: a row may be empty)
    std::copy(o.temperature.begin(), o.temperature.end(), temperature.mutable_data() + i * nodes);
    const std::vector<double> q = mesh->inBlockOrder(o.heatFlux, 3);
    if (q.size() == 3 * cells) std::copy(q.begin(), q.end(), flux.mutable_data() + i * 3 * cells);
    std::copy(o.probes.begin(), o.probes.end(), probes.mutable_data() + i * probeCount);
  }
  py::dict heat;
  for (std::size_t c = 0; c < r.heatColumns.size(); ++c) {
    py::array_t<double> column(r.heatRows.size());
    for (std::size_t row = 0; row < r.heatRows.size(); ++row) column.mutable_at(row) = r.heatRows[row][c];
    heat[r.heatColumns[c].c_str()] = column;
  }
  py::dict d;
  d["mesh"] = mesh;
  d["transient"] = r.transient;
  d["steps"] = steps;
  d["times"] = times;
  d["temperature"] = temperature;
  d["heat_flux"] = flux;
  d["probes"] = probes;
  d["heat"] = heat;
  return d;
}

[[noreturn]] void raiseSolveError(const SessionSolveError& e) {
  SessionResult partial = e.partial();
  const py::object cls = errorClass("SolveError");
  raise(cls, cls(e.what(), resultDict(std::move(partial))));
}

std::vector<LocatedPoint> MeshData::locate(const std::vector<std::array<double, 3>>& points) const {
  if (points.empty()) return {};
  try {
    py::gil_scoped_release release;
    return PointLocator(mesh_).locate(points);
  } catch (const InputError& e) {
    raiseInputError(e);
  }
}

std::shared_ptr<MeshData> readMeshData(const std::string& path) {
  try {
    Mesh mesh;
    {
      py::gil_scoped_release release;
      mesh = readMesh(path);
    }
    return std::make_shared<MeshData>(std::move(mesh));
  } catch (const InputError& e) {
    raiseInputError(e);
  }
}

// A stop asked for from Python (Ctrl-C, _thread.interrupt_main): Python's
// signal handlers run with the GIL taken for the moment; a raised
// KeyboardInterrupt ends the run.
void checkSignals() {
  py::gil_scoped_acquire gil;
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

// While solves run, SIGINT also sets the run's stop request, which the
// solver polls between Krylov iterations too (core/Interruption.h), and
// then calls the handler it replaced (Python's, which makes the
// KeyboardInterrupt). The handler can reach only these globals: the
// replaced handler, and the count of solves running, whose last restores it.
std::atomic<void (*)(int)> replacedHandler{nullptr};
std::mutex handlerMutex;
int solvesRunning = 0;
struct sigaction replacedAction {};

void onInterrupt(int signal) {
  interruption::stopSignal.store(signal);
  void (*const replaced)(int) = replacedHandler.load();
  if (replaced != nullptr) replaced(signal);
}

class StopOnInterrupt {
public:
  StopOnInterrupt() {
    const std::lock_guard<std::mutex> hold(handlerMutex);
    if (solvesRunning++ > 0) return;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_ONSTACK;
    sigaction(SIGINT, &action, &replacedAction);
    const bool plain = (replacedAction.sa_flags & SA_SIGINFO) == 0 && replacedAction.sa_handler != SIG_DFL &&
                       replacedAction.sa_handler != SIG_IGN;
    replacedHandler.store(plain ? replacedAction.sa_handler : nullptr);
  }
  ~StopOnInterrupt() {
    const std::lock_guard<std::mutex> hold(handlerMutex);
    if (--solvesRunning > 0) return;
    sigaction(SIGINT, &replacedAction, nullptr);
    replacedHandler.store(nullptr);
    interruption::stopSignal.store(0);  // the next solve starts afresh
  }
  StopOnInterrupt(const StopOnInterrupt&) = delete;
  StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;
};

// A run stopped by SIGINT: Python's KeyboardInterrupt (its handler was
// called; without one, raised here).
[[noreturn]] void raiseStopped() {
  if (PyErr_CheckSignals() == 0) PyErr_SetNone(PyExc_KeyboardInterrupt);
  throw py::error_already_set();
}

py::dict solve(const std::string& mesh, const std::string& model, const std::optional<std::string>& modelText,
               int threads, double rtol, const std::string& solver,
               const std::vector<std::array<double, 3>>& probes, const std::optional<std::string>& output) {
  SessionRequest request;
  Options& o = request.options;
  o.mesh = mesh;
  o.model = model;
  o.threads = threads;
  o.rtol = rtol;
  o.solver = solver;
  o.probes = probes;
  o.verbosity = Log::Warning;
  o.base = output.value_or("");
  request.modelText = modelText;
  request.writeFiles = output.has_value();
  request.keepFields = true;
  request.checkpoint = checkSignals;
  try {
    SessionResult result;
    {
      const StopOnInterrupt interrupts;
      py::gil_scoped_release release;
      Log log(o.verbosity);
      result = runSession(request, log);
    }
    return resultDict(std::move(result));
  } catch (const InputError& e) {
    raiseInputError(e);
  } catch (const SessionSolveError& e) {
    raiseSolveError(e);
  } catch (const StopRequest&) {
    raiseStopped();
  } catch (const SystemError& e) {
    PyErr_SetString(PyExc_OSError, e.what());
    throw py::error_already_set();
  }
}

}  // namespace
}  // namespace thermal

PYBIND11_MODULE(_core, m) {
  using thermal::MeshData;
  m.doc() = "The thermal solver's run driver and mesh reader (see the thermal package).";
  m.attr("__version__") = THERMAL_VERSION;
  py::class_<MeshData, std::shared_ptr<MeshData>>(m, "MeshData")
      .def_property_readonly("file", [](const MeshData& d) { return d.mesh().file; })
      .def_property_readonly("dim", [](const MeshData& d) { return d.mesh().dim; })
      .def_property_readonly("points", &MeshData::points)
      .def_property_readonly("cells", &MeshData::cells)
      .def_property_readonly("boundary", &MeshData::boundary)
      .def_property_readonly("groups", &MeshData::groups)
      .def("probe", &MeshData::probe, py::arg("points"), py::arg("fields"));
  m.def("read_mesh", &thermal::readMeshData, py::arg("path"));
  m.def("solve", &thermal::solve, py::arg("mesh"), py::arg("model"), py::arg("model_text"), py::arg("threads"),
        py::arg("rtol"), py::arg("solver"), py::arg("probes"), py::arg("output"));
}
