#ifndef FEMODEL_H
#define FEMODEL_H

#include <cstddef>

// What readParameters saw of the parameter file beyond the members it sets:
// the lengths of the value lists (0 when the key is absent) and whether
// "dt" and "steps" occur.
struct ParameterCounts {
  int nDirVals = 0;
  int nHFVals = 0;
  int nCVals = 0;
  bool hasDt = false;
  bool hasSteps = false;
};

// The model record: mesh counts and kinds, node coordinates, domain and
// boundary connectivity, parameters and boundary-condition groups.
//
// The record has no destructor and is copied member-wise into the solver:
// a copy shares every array and owns none. deleteModel() is the one release.
class FeModel {
public:
  char* model;  // mesh file path as handed to the constructor; not copied

  int Dim;    // spatial dimension of the domain elements (0 if unsupported)
  int N;      // nodes
  int Nte;    // elements in the element section
  int Ne;     // domain elements (type code == Type)
  int Nb;     // boundary elements: Nte - Ne, points included
  int Ng;     // physical group slots taken while scanning the elements
  int Npe;    // nodes per domain element
  int Nbpe;   // nodes per boundary element
  int Type;   // Gmsh type code of the domain elements
  int bType;  // Gmsh type code of the boundary elements

  double* xpoints;  // N node coordinates, node tag t at index t - 1
  double* ypoints;
  double* zpoints;
  int** connect;    // Ne rows of Npe node tags (1-based)
  int** bconnect;   // Nb rows: physical group, then Nbpe node tags

  double E;
  double mu;
  double alpha;
  double T;
  double dt;    // time-step length
  int steps;    // time steps of a transient run
  bool time;    // true: transient run

  int nDirGrps;
  int nHFGrps;
  int nCGrps;
  int* dirichletGrps;
  int* heatFluxGrps;
  int* convectionGrps;
  double* dirichletVals;
  double* heatFluxVals;
  double* convectionVals;

  // Reads the mesh file in two passes; throws InputError on malformed input.
  // The file is loaded from disk once; both passes scan the loaded text.
  explicit FeModel(char* file);

  // Reads a mesh held in memory (size bytes at data); file names the mesh in
  // error messages and becomes the member model.
  FeModel(char* file, const char* data, std::size_t size);

  // Reads "model.txt" from the working directory, prints the summary, then
  // checks that the parameters are complete (ParameterCounts).
  void readModel();

  // Reads the text of a "model.txt" held in memory into the parameter
  // members; throws InputError naming the line of a malformed line. Returns
  // what checkParameters needs to know about the file.
  ParameterCounts readParameters(const char* data, std::size_t size);

  // Throws InputError when a value list is shorter than its group list, or
  // when a transient run lacks "dt" or "steps".
  void checkParameters(const ParameterCounts& counts) const;

  // Prints the 32-line banner and mesh summary.
  void display();

  // Releases every array the record owns.
  void deleteModel();

private:
  void clearRecord(char* file);
  void readMesh(const char* data, std::size_t size);
};

#endif
