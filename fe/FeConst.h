#ifndef FECONST_H
#define FECONST_H

// Capacities and constants shared by the model, the element library and the
// heat solver.
const int MAX_NNZ = 130;        // matrix slots per row of the global matrix
const int MAX_ITER = 10000;     // iteration limit of each linear solve
const double LARGE_NUM = 1e32;  // penalty factor for prescribed temperatures
const int MAX_E = 30;           // node capacity of the Element arrays
const int MAX_S = 10;           // node capacity of the shape-function arrays

#endif
