#!/bin/sh
# Regenerates the gmsh meshes of the assembly tests (MSH 4.1).
set -e
cd "$(dirname "$0")"
gmsh -2 -order 1 -format msh41 plate.geo -o plate_o1.msh > /dev/null
gmsh -2 -order 2 -format msh41 plate.geo -o plate_o2.msh > /dev/null
gmsh -2 -order 2 -format msh41 -setnumber quad 1 plate.geo -o plate_quad9.msh > /dev/null
gmsh -3 -order 2 -format msh41 box.geo -o box_o2.msh > /dev/null
