// A 2 x 1 plate in triangles. Regenerate with:
//   gmsh -2 -format msh22 plate.geo -o plate.msh
// Physical groups: 1 left side, 2 right side, 3 top side, 10 the plate.
lc = 0.1;
Point(1) = {0, 0, 0, lc};
Point(2) = {2, 0, 0, lc};
Point(3) = {2, 1, 0, lc};
Point(4) = {0, 1, 0, lc};
Line(1) = {1, 2};
Line(2) = {2, 3};
Line(3) = {3, 4};
Line(4) = {4, 1};
Curve Loop(1) = {1, 2, 3, 4};
Plane Surface(1) = {1};
Physical Curve(1) = {4};
Physical Curve(2) = {2};
Physical Curve(3) = {3};
Physical Surface(10) = {1};
