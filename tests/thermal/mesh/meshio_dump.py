#!/usr/bin/python3
"""Prints a Gmsh mesh as meshio reads it, for the reader test to compare:
  P x y z                      one line per node, in meshio's order
  C code physical n0 n1 ...    one line per element, 0-based node indices,
                               Gmsh element code and Gmsh node order
"""

import contextlib
import sys

import meshio

GMSH_CODE = {"line": 1, "triangle": 2, "quad": 3, "tetra": 4, "hexahedron": 5, "wedge": 6, "pyramid": 7,
             "line3": 8, "triangle6": 9, "quad9": 10, "tetra10": 11, "hexahedron27": 12, "wedge18": 13,
             "pyramid14": 14, "vertex": 15, "quad8": 16, "hexahedron20": 17, "wedge15": 18, "pyramid13": 19}
# meshio stores some kinds in VTK's order (the 10-node tetrahedron, the 20-
# and 27-node hexahedra, the 15-node prism, the 13-node pyramid); its own
# writer's permutation takes them back to Gmsh's.
from meshio.gmsh.common import _meshio_to_gmsh_order

with contextlib.redirect_stdout(sys.stderr):  # meshio's own notes
    mesh = meshio.read(sys.argv[1])
for p in mesh.points:
    print("P", *(repr(float(x)) for x in p))
for block, physical in zip(mesh.cells, mesh.cell_data["gmsh:physical"]):
    for nodes, group in zip(_meshio_to_gmsh_order(block.type, block.data), physical):
        print("C", GMSH_CODE[block.type], int(group), *(int(n) for n in nodes))
