#pragma once
// The time stepping of a transient run, for the run drivers of both back
// ends: which steps are taken (fixed dt, shortened to land on outputTimes
// and endTime, or chosen by the error estimate with timeAdaptive), which of
// them are written, and the step loop around the solver's theta step.
//
// Fixed steps: t_k = t_start + k dt (k dt when the start is a whole number
// of steps, so that a restart at a step repeats its times bit for bit); an
// output time between two of them splits that step in two.
//
// Adaptive steps: each step is taken twice from the same field, with
// Crank-Nicolson (second order, the one kept) and backward Euler; their
// largest nodal difference estimates backward Euler's local error, which
// bounds Crank-Nicolson's. A step whose estimate exceeds timeTol is redone
// with a smaller dt; the next dt is dt * clamp(0.9 sqrt(timeTol / est),
// 0.2, 2) within [dtMin, dtMax]. Below dtMin the run ends with SolveError.

#include <functional>
#include <string>
#include <vector>

#include "solve/FieldSolver.h"

namespace thermal {

// Where the run starts: the time and step number of its initial field.
struct RunStart {
  double time = 0.0;
  int step = 0;
};

// The times of a transient run, checked against the model.
struct TimePlan {
  RunStart start;
  double end = 0.0;
  bool adaptive = false;
  double dt = 0.0;  // fixed: the step; adaptive: the first step
  double theta = 1.0;  // of the fixed steps
  double timeTol = 0.0;  // 0: 1e-3 of the temperature range (the initial field's and constantTemperatures')
  double dtMin = 0.0, dtMax = 0.0;
  std::vector<double> constantTemperatures;  // the model's constant prescribed and ambient temperatures
  int outputEvery = 1;
  std::vector<double> outputTimes;
  int gridSteps = 0;  // fixed: the steps of length dt (output times split some in two)
};

// The plan of a transient model started at start; throws InputError naming
// the key at fault (endTime not a whole number of steps, an output time
// outside the run, an end before the start).
TimePlan planTimeSteps(const Model& model, const RunStart& start);

// What a run driver does around the steps.
struct StepHooks {
  // The solver's step (a distributed run calls it on every process).
  std::function<NonlinearStepReport(std::vector<double>& T, const TimeStep& step, HeatBalance* balance)> advance;
  // Writes the field at an output time with the step's balance (null at
  // the start).
  std::function<void(int step, double time, const HeatBalance* balance)> write;
  std::function<void(const std::string& line)> log;
  std::function<void(int done, int total)> progress;  // total 0 when not known
  std::function<void()> afterStep;                    // may be empty
  std::function<double(double)> globalMax;            // over the processes; empty: this one
};

// Steps T from plan.start to plan.end, writing the start, every
// outputEvery-th step, the output times and the end. On SolveError the
// field of the last step that converged is written (when not yet) and the
// error goes on.
void runTimeSteps(FieldSolver& solver, const TimePlan& plan, std::vector<double>& T, const StepHooks& hooks);

}  // namespace thermal
