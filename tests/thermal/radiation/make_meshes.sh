#!/bin/sh
# Regenerates the radiation tests' meshes with gmsh (4.8 or later), MSH 4.1.
set -e
cd "$(dirname "$0")"
for g in squares discs corner box; do
  gmsh -3 -format msh41 $g.geo -o $g.msh > /dev/null
done
gmsh -3 -format msh41 spheres.geo -o spheres.msh > /dev/null
gmsh -3 -order 2 -format msh41 spheres.geo -o spheres_o2.msh > /dev/null
gmsh -2 -format msh41 circles.geo -o circles.msh > /dev/null
gmsh -2 -format msh41 -setnumber Shield 1 circles.geo -o shield.msh > /dev/null
gmsh -2 -format msh41 interface.geo -o interface.msh > /dev/null
