#include "app/View.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#ifdef THERMAL_HAVE_VIEWER
#include "Viewer.h"
#endif

namespace thermal {

#ifdef THERMAL_HAVE_VIEWER

namespace {

// The element code most cells have.
int commonestCode(const ElementList& cells) {
  std::array<std::size_t, 256> count{};
  for (std::uint8_t code : cells.code) ++count[code];
  return static_cast<int>(std::max_element(count.begin(), count.end()) - count.begin());
}

// The viewer's input: 1-based node rows of the cells of one kind and the
// coordinates as three arrays. Kept alive for the life of the window.
struct ViewerInput {
  int type = 0;
  int count = 0;
  std::vector<int> nodes;
  std::vector<const int*> rows;
  std::vector<double> x, y, z;
};

void fillInput(const Mesh& mesh, ViewerInput& in) {
  in.type = commonestCode(mesh.cells);
  for (std::size_t e = 0; e < mesh.cells.size(); ++e) {
    if (mesh.cells.code[e] != in.type) continue;
    const std::int32_t* nodes = mesh.cells.nodesOf(e);
    for (int j = 0; j < mesh.cells.nodeCount(e); ++j) in.nodes.push_back(nodes[j] + 1);
    ++in.count;
  }
  const int width = in.count > 0 ? static_cast<int>(in.nodes.size()) / in.count : 0;
  for (int k = 0; k < in.count; ++k) in.rows.push_back(in.nodes.data() + static_cast<std::size_t>(k) * width);
  for (std::size_t i = 0; i < mesh.nodeCount(); ++i) {
    in.x.push_back(mesh.point(i)[0]);
    in.y.push_back(mesh.point(i)[1]);
    in.z.push_back(mesh.point(i)[2]);
  }
}

}  // namespace

bool viewerAvailable() { return true; }

void showInViewer(const Mesh& mesh, const std::vector<double>& T) {
  static ViewerInput in;  // read by the GLUT callbacks until the process ends
  fillInput(mesh, in);
  viewer::elemType = &in.type;
  viewer::numOfElem = &in.count;
  viewer::connArray = in.rows.data();
  viewer::x_pts = in.x.data();
  viewer::y_pts = in.y.data();
  viewer::z_pts = in.z.data();
  viewer::soln = T.data();
  const auto [lo, hi] = std::minmax_element(T.begin(), T.end());
  viewer::xmin = lo == T.end() ? 0.0 : *lo;
  viewer::xmax = hi == T.end() ? 0.0 : *hi;
  viewer::setCamera(viewer::fittingCamera(in.x.data(), in.y.data(), in.z.data(), static_cast<int>(in.x.size())));
  int argc = 1;
  char name[] = "thermal";
  char* argv[] = {name, nullptr};
  viewer::opengl_main(argc, argv);
  std::exit(0);
}

#else

bool viewerAvailable() { return false; }

void showInViewer(const Mesh&, const std::vector<double>&) { std::exit(1); }

#endif

}  // namespace thermal
