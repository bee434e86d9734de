#pragma once
// Whether a steady problem has one solution: every connected body (cells
// joined through shared nodes) needs a fixed temperature, convection or
// radiation on some of its nodes, else its matrix is singular there and its
// temperature is any constant.

namespace thermal {

class HeatProblem;

// Throws InputError naming the first body (in cell order) that nothing
// holds: its domain groups and one of its nodes. A transient problem is
// not checked (the mass matrix makes every body's system regular). O(cells).
void checkSteadySolvable(const HeatProblem& problem);

}  // namespace thermal
