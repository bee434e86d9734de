// Unit square in triangles. The surface is in two physical groups and the
// bottom edge in two, so that elements of several groups appear; the corner
// point is a group of its own.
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
Physical Surface("plate", 7) = {1};
Physical Surface("plate_copy", 8) = {1};
Physical Curve("bottom", 3) = {1};
Physical Curve("bottom_right", 4) = {1, 2};
Physical Point("corner", 5) = {1};
