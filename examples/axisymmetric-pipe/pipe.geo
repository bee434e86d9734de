// A steel pipe (inner radius 50 mm, wall 6 mm) under 30 mm of mineral wool,
// 0.5 m of it, as its meridian section: x the radius, y the axis. Regenerate
// with:
//   gmsh -2 -order 2 pipe.geo -o pipe.msh
r1 = 0.05; r2 = 0.056; r3 = 0.086; L = 0.5;
lc = 0.005;
Point(1) = {r1, 0, 0, lc};
Point(2) = {r2, 0, 0, lc};
Point(3) = {r3, 0, 0, lc};
Point(4) = {r3, L, 0, lc};
Point(5) = {r2, L, 0, lc};
Point(6) = {r1, L, 0, lc};
Line(1) = {1, 2};
Line(2) = {2, 3};
Line(3) = {3, 4};
Line(4) = {4, 5};
Line(5) = {5, 6};
Line(6) = {6, 1};
Line(7) = {2, 5};
Curve Loop(1) = {1, 7, 5, 6};
Plane Surface(1) = {1};
Curve Loop(2) = {2, 3, 4, -7};
Plane Surface(2) = {2};
Physical Curve("water") = {6};
Physical Curve("air") = {3};
Physical Curve("ends") = {1, 2, 4, 5};
Physical Surface("steel") = {1};
Physical Surface("wool") = {2};
