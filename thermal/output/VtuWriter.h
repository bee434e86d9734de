#pragma once
// The domain cells of a mesh with point and cell data as a VTK XML
// unstructured grid (.vtu), the form ParaView and meshio read.

#include "mesh/Mesh.h"
#include "output/Field.h"

#include <string>
#include <vector>

namespace thermal {

// Writes path: the nodes as Float64 points, the cells of mesh.cells (mixed
// kinds allowed) with their nodes in VTK order, the point fields (e.g.
// "temperature", nodeCount() entities), the cell data "region" (Int32, the
// physical tag of each cell) and the cell fields (e.g. "heat_flux" with 3
// components, cells.size() entities). Data is appended raw, little endian,
// with UInt64 block headers. The bytes depend only on the arguments. A
// VTK cell with nodes the gmsh cell has not (the 14-node pyramid written as
// VTK's 19-node one) gets points of its own after the mesh's nodes, their
// positions and point values interpolated in the cell.
// Throws InputError when the file cannot be written, std::invalid_argument
// for a field without values or a cell kind VTK has no type for.
void writeVtu(const std::string& path, const Mesh& mesh, const std::vector<Field>& pointFields,
              const std::vector<Field>& cellFields);

}  // namespace thermal
