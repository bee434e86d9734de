#!/usr/bin/env bash
# Regenerates the reader's test meshes from their .geo sources.
set -euo pipefail
cd "$(dirname "$0")"
g() { gmsh "$@" >/dev/null; }
g -1 -format msh22 reader_line.geo -o reader_line1.msh             # code 1, points 15
g -1 -order 2 -format msh22 reader_line.geo -o reader_line2.msh    # code 8, points 15
g -2 -format msh22 reader_square.geo -o reader_tri1.msh            # code 2, lines 1
g -2 -order 2 -format msh22 reader_square.geo -o reader_tri2.msh   # code 9, lines 8
g -2 -format msh22 reader_quad.geo -o reader_quad1.msh             # code 3, lines 1
g -2 -order 2 -format msh22 reader_quad.geo -o reader_quad2.msh    # code 10 (9 nodes), lines 8
g -2 -order 2 -format msh22 -string "Mesh.SecondOrderIncomplete = 1;" \
  reader_quad.geo -o reader_quad8.msh                               # code 16: unsupported
g -3 -format msh22 reader_cube.geo -o reader_tet1.msh              # code 4, triangles 2
g -3 -order 2 -format msh22 reader_cube.geo -o reader_tet2.msh     # code 11, triangles 9
g -2 reader_square.geo -o reader_msh41.msh                         # gmsh default: MSH 4.1
g -2 -format msh22 -bin reader_square.geo -o reader_binary.msh     # binary MSH 2.2
