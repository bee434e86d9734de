// The unit square moved half its width left of the y axis: x in
// [-0.5, 0.5]. Groups "left", "right", "square".
Point(1) = {-0.5, 0, 0, 0.5};
Point(2) = {0.5, 0, 0, 0.5};
Point(3) = {0.5, 1, 0, 0.5};
Point(4) = {-0.5, 1, 0, 0.5};
Line(1) = {1, 2};
Line(2) = {2, 3};
Line(3) = {3, 4};
Line(4) = {4, 1};
Curve Loop(1) = {1, 2, 3, 4};
Plane Surface(1) = {1};
Physical Curve("right") = {2};
Physical Curve("left") = {4};
Physical Surface("square") = {1};
