#include "Driver.h"

int main(int argc, char** argv) { return runThermalSolver(argc, argv, "thermal_solver"); }
