// Unit square of triangles. The mesh size h comes from the command line:
//   gmsh -2 -setnumber h 0.001 square.geo
// Physical groups: 1 the side x = 0, 2 the side x = 1, 3 the side y = 0,
// 4 the side y = 1, 5 the domain.
DefineConstant[ h = 0.05 ];
Point(1) = {0, 0, 0, h};
Point(2) = {1, 0, 0, h};
Point(3) = {1, 1, 0, h};
Point(4) = {0, 1, 0, h};
Line(1) = {1, 2};
Line(2) = {2, 3};
Line(3) = {3, 4};
Line(4) = {4, 1};
Curve Loop(1) = {1, 2, 3, 4};
Plane Surface(1) = {1};
Physical Line(1) = {4};
Physical Line(2) = {2};
Physical Line(3) = {1};
Physical Line(4) = {3};
Physical Surface(5) = {1};
