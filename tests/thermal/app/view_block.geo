// A block 0.2 x 0.1 x 0.04 with a round hole of radius 0.025 through it
// along z, held at 100 on its left face and 20 on its right face: the
// viewer test's solid (seen from the front it is a 2:1 rectangle with a
// round hole). Mesh with: gmsh -3 -order 2 view_block.geo -o view_block.msh
SetFactory("OpenCASCADE");
Box(1) = {0, 0, 0, 0.2, 0.1, 0.04};
Cylinder(2) = {0.1, 0.05, 0, 0, 0, 0.04, 0.025};
BooleanDifference(3) = {Volume{1}; Delete;}{Volume{2}; Delete;};
Mesh.MeshSizeMax = 0.012;
e = 1e-6;
Physical Surface("left") = Surface In BoundingBox{-e, -e, -e, e, 0.1 + e, 0.04 + e};
Physical Surface("right") = Surface In BoundingBox{0.2 - e, -e, -e, 0.2 + e, 0.1 + e, 0.04 + e};
Physical Volume("block") = {3};
