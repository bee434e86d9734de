// thermal_view MESH: the run of thermal_solver, then the viewer window
// showing the mesh coloured by the computed temperatures, fitted to the
// window.
#include "Driver.h"
#include "FeModel.h"
#include "Viewer.h"

namespace {

// Points the viewer's input at the model and its temperatures, with the
// colour map spread over the smallest to the largest temperature.
void bindViewerInput(const FeModel& model, const double* temp) {
  using namespace viewer;
  elemType = &model.Type;
  numOfElem = &model.Ne;
  connArray = model.connect;
  x_pts = model.xpoints;
  y_pts = model.ypoints;
  z_pts = model.zpoints;
  soln = temp;
  xmin = model.N > 0 ? temp[0] : 0.0;
  xmax = xmin;
  for (int i = 1; i < model.N; ++i) {
    if (temp[i] < xmin) xmin = temp[i];
    if (temp[i] > xmax) xmax = temp[i];
  }
}

// Opens the window on the result, the mesh fitted to it; never returns:
// Escape exits with status 0.
void showResult(int argc, char** argv, const FeModel& model, const double* temp) {
  bindViewerInput(model, temp);
  viewer::setCamera(viewer::fittingCamera(model.xpoints, model.ypoints, model.zpoints, model.N));
  viewer::opengl_main(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  return runThermalSolver(argc, argv, "thermal_view",
                          [argc, argv](const FeModel& model, const double* temp) {
                            showResult(argc, argv, model, temp);
                          });
}
