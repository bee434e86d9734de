#pragma once
// Results for gmsh: the mesh in MSH 4.1 (gmsh's own default) or 2.2 ASCII
// followed by one $NodeData block per output time, which gmsh opens as one
// view with its time steps.

#include "mesh/Mesh.h"
#include "output/OutputFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace thermal {

enum class MshVersion { V41, V22 };

class MshResultWriter {
public:
  // Creates BASE.msh with the mesh: the nodes under their Gmsh tags, the
  // domain cells and then the pieces, each with its physical tag (also used
  // as its elementary tag: in MSH 4.1 one entity per dimension and group,
  // which holds the group's elements, the nodes all in one block of the
  // first domain entity), and the physical names.
  MshResultWriter(const std::string& base, const Mesh& mesh, MshVersion version = MshVersion::V41);
  // Finishes the file as far as it can (a run ended by an exception keeps
  // the steps added before it).
  ~MshResultWriter();
  MshResultWriter(const MshResultWriter&) = delete;
  MshResultWriter& operator=(const MshResultWriter&) = delete;

  // Appends the $NodeData block of view "temperature" at `time`, one value
  // per node index. The file is under a temporary name until finish() or
  // the destructor put it in place with every step added. gmsh files a block under its
  // integer time-step index, so blocks are indexed 0, 1, 2, ... in the order
  // added (a solver step number would leave empty steps between outputs);
  // the time is stored as given.
  void addStep(double time, const std::vector<double>& temperature);
  // Puts BASE.msh in place (nothing after a failed write, see OutputFile).
  void finish() { file_.close(); }

  const std::string& path() const { return file_.path(); }
  int stepCount() const { return steps_; }

private:
  OutputFile file_;
  std::vector<std::int64_t> nodeTag_;
  int steps_ = 0;
};

}  // namespace thermal
