// Unit square in quadrangles (nine-node quadrangles at order 2), with the
// left edge and one corner as groups.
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
Mesh.RecombineAll = 1;
Mesh.SecondOrderIncomplete = 0;
Physical Surface("plate", 1) = {1};
Physical Curve("left", 2) = {4};
Physical Point("origin", 3) = {1};
