"""Reads a result file with meshio and prints what it holds, one array per
line, floats in repr form (they read back exactly):

  points x y z x y z ...
  cells <meshio type> <node indices...>       one line per cell block
  point_data <name> <values...>
  cell_data <name> <block> <values...>
  field_data <name> <values...>               gmsh physical names: tag, dim
  dataset <time> <file> <temperature...>      pvd: one line per data set

Usage: read_results.py vtu|msh|pvd FILE
"""

import os
import sys
import xml.etree.ElementTree as ET

import meshio


def line(*items):
    print(" ".join(repr(x) if isinstance(x, float) else str(x) for x in items))


def dump_mesh(path):
    m = meshio.read(path)
    line("points", *[float(x) for x in m.points.flatten()])
    for block in m.cells:
        line("cells", block.type, *[int(i) for i in block.data.flatten()])
    for name, values in m.point_data.items():
        line("point_data", name, *[float(x) for x in values.flatten()])
    for name, blocks in m.cell_data.items():
        for b, values in enumerate(blocks):
            line("cell_data", name, b, *[float(x) for x in values.flatten()])
    for name, values in m.field_data.items():
        line("field_data", name, *[float(x) for x in values.flatten()])


def dump_pvd(path):
    folder = os.path.dirname(path)
    for ds in ET.parse(path).getroot().iter("DataSet"):
        name = ds.get("file")
        m = meshio.read(os.path.join(folder, name))
        line("dataset", float(ds.get("timestep")), name,
             *[float(x) for x in m.point_data["temperature"].flatten()])


if __name__ == "__main__":
    kind, path = sys.argv[1], sys.argv[2]
    dump_pvd(path) if kind == "pvd" else dump_mesh(path)
