// A stainless steel plate, 0.2 m x 0.1 m, held at 80 C along its left edge,
// heated through its bottom edge and cooled by air on its top and right
// edges. Regenerate the mesh with:
//   gmsh -2 plate.geo -o plate.msh
lc = 0.005;
Point(1) = {0, 0, 0, lc};
Point(2) = {0.2, 0, 0, lc};
Point(3) = {0.2, 0.1, 0, lc};
Point(4) = {0, 0.1, 0, lc};
Line(1) = {1, 2};
Line(2) = {2, 3};
Line(3) = {3, 4};
Line(4) = {4, 1};
Curve Loop(1) = {1, 2, 3, 4};
Plane Surface(1) = {1};
Physical Curve("clamp") = {4};
Physical Curve("heater") = {1};
Physical Curve("air") = {2, 3};
Physical Surface("plate") = {1};
