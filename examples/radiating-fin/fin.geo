// A steel fin, 0.1 m long and 0.01 m thick, whose base is held at 500 C
// and whose faces radiate to surroundings at 20 C. Regenerate with:
//   gmsh -2 fin.geo -o fin.msh
lc = 0.001;
Point(1) = {0, 0, 0, lc};
Point(2) = {0.1, 0, 0, lc};
Point(3) = {0.1, 0.01, 0, lc};
Point(4) = {0, 0.01, 0, lc};
Line(1) = {1, 2};
Line(2) = {2, 3};
Line(3) = {3, 4};
Line(4) = {4, 1};
Curve Loop(1) = {1, 2, 3, 4};
Plane Surface(1) = {1};
Physical Curve("base") = {4};
Physical Curve("faces") = {1, 2, 3};
Physical Surface("fin") = {1};
