#!/usr/bin/python3
"""Prints a Gmsh mesh as meshio reads it, for the reader test to compare:
  P x y z                      one line per node, in meshio's order
  C code physical n0 n1 ...    one line per element, 0-based node indices,
                               Gmsh element code and Gmsh node order
"""

import contextlib
import sys

import meshio

GMSH_CODE = {"line": 1, "triangle": 2, "quad": 3, "tetra": 4, "line3": 8,
             "triangle6": 9, "quad9": 10, "tetra10": 11, "vertex": 15}
# meshio stores these in VTK order; back to Gmsh's.
TO_GMSH_ORDER = {"tetra10": [0, 1, 2, 3, 4, 5, 6, 7, 9, 8]}

with contextlib.redirect_stdout(sys.stderr):  # meshio's own notes
    mesh = meshio.read(sys.argv[1])
for p in mesh.points:
    print("P", *(repr(float(x)) for x in p))
for block, physical in zip(mesh.cells, mesh.cell_data["gmsh:physical"]):
    order = TO_GMSH_ORDER.get(block.type)
    for nodes, group in zip(block.data, physical):
        if order:
            nodes = [nodes[k] for k in order]
        print("C", GMSH_CODE[block.type], int(group), *(int(n) for n in nodes))
