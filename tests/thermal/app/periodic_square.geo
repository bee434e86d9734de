// The unit square with its right edge periodic to its left edge: gmsh
// writes a $Periodic section. Groups "left", "right", "square".
Point(1) = {0, 0, 0, 0.5};
Point(2) = {1, 0, 0, 0.5};
Point(3) = {1, 1, 0, 0.5};
Point(4) = {0, 1, 0, 0.5};
Line(1) = {1, 2};
Line(2) = {2, 3};
Line(3) = {3, 4};
Line(4) = {4, 1};
Curve Loop(1) = {1, 2, 3, 4};
Plane Surface(1) = {1};
Periodic Curve {2} = {-4} Translate {1, 0, 0};
Physical Curve("left") = {4};
Physical Curve("right") = {2};
Physical Surface("square") = {1};
