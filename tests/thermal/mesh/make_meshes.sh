#!/bin/sh
# Regenerates the test meshes of the mesh reader: each .geo meshed by gmsh
# (4.8 or later) as MSH 2.2 and 4.1, text and binary, plus the variants
# msh_tools.py derives (other byte order, sparse or reversed node tags).
set -e
cd "$(dirname "$0")"

# family geo order
mesh() {
  for v in 22 41; do
    gmsh -3 -order "$3" -format msh$v "$2" -o "$1_$v.msh" > /dev/null
    gmsh -3 -order "$3" -format msh$v -bin "$2" -o "$1_${v}b.msh" > /dev/null
  done
}

mesh square square.geo 1
mesh square_o2 square.geo 2
mesh quad quad.geo 1
mesh quad_o2 quad.geo 2
mesh cube cube.geo 1
mesh cube_o2 cube.geo 2
# Mesh.SaveAll: MSH 4.1 keeps the groups, MSH 2.2 drops them all (an error).
gmsh -3 -format msh41 saveall.geo -o saveall_41.msh > /dev/null
gmsh -3 -format msh41 -bin saveall.geo -o saveall_41b.msh > /dev/null
gmsh -3 -format msh22 saveall.geo -o saveall_22.msh > /dev/null
mesh line line.geo 1
# Hexahedra, prisms, pyramids and tetrahedra in one solid (the assembly
# tests' solid.geo): first order, second order complete (27-, 18-, 14-node)
# and incomplete (20-, 15-, 13-node).
SOLID=../assembly/meshes/solid.geo
gmsh -3 -format msh22 -setnumber part 3 $SOLID -o solid_22.msh > /dev/null
gmsh -3 -format msh41 -bin -setnumber part 3 $SOLID -o solid_41b.msh > /dev/null
gmsh -3 -order 2 -format msh41 -bin -setnumber part 3 $SOLID -o solid_o2_41b.msh > /dev/null
gmsh -3 -order 2 -format msh22 -bin -setnumber part 3 $SOLID -o solid_o2_22b.msh > /dev/null
gmsh -3 -order 2 -format msh41 -bin -setnumber part 3 -setnumber Mesh.SecondOrderIncomplete 1 $SOLID \
  -o solid_s2_41b.msh > /dev/null
# Eight-node quadrangles beside triangles.
gmsh -2 -order 2 -format msh41 -bin -setnumber part 3 -setnumber Mesh.SecondOrderIncomplete 1 \
  ../assembly/meshes/skewplate.geo -o skewplate_s2_41b.msh > /dev/null

# Nodes with parametric coordinates.
gmsh -3 -format msh41 -save_parametric square.geo -o square_41p.msh > /dev/null
gmsh -3 -format msh41 -bin -save_parametric square.geo -o square_41pb.msh > /dev/null

/usr/bin/python3 msh_tools.py swap square_22b.msh square_22be.msh
/usr/bin/python3 msh_tools.py swap square_41b.msh square_41be.msh
/usr/bin/python3 msh_tools.py swap cube_o2_41b.msh cube_o2_41be.msh
/usr/bin/python3 msh_tools.py scatter square_22.msh square_scatter_22.msh
/usr/bin/python3 msh_tools.py scatter square_41.msh square_scatter_41.msh
/usr/bin/python3 msh_tools.py spread square_41.msh square_spread_41.msh
/usr/bin/python3 msh_tools.py reverse square_22.msh square_reversed_22.msh
