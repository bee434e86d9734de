// Unit cube of tetrahedra: face x = 0 is group 1, x = 1 group 2, z = 1
// group 3, volume 4.
lc = 0.5;
Point(1) = {0, 0, 0, lc};
Point(2) = {1, 0, 0, lc};
Point(3) = {1, 1, 0, lc};
Point(4) = {0, 1, 0, lc};
Line(1) = {1, 2};
Line(2) = {2, 3};
Line(3) = {3, 4};
Line(4) = {4, 1};
Curve Loop(1) = {1, 2, 3, 4};
Plane Surface(1) = {1};
Extrude {0, 0, 1} { Surface{1}; }
Physical Surface(1) = {25};
Physical Surface(2) = {17};
Physical Surface(3) = {26};
Physical Volume(4) = {1};
