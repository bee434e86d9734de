// Square [-5, 5] x [-5, 5] of 4 x 4 first-order quadrilaterals: the left
// edge is group 1, the right edge group 2, the surface group 3.
Point(1) = {-5, -5, 0};
Point(2) = {5, -5, 0};
Point(3) = {5, 5, 0};
Point(4) = {-5, 5, 0};
Line(1) = {1, 2};
Line(2) = {2, 3};
Line(3) = {3, 4};
Line(4) = {4, 1};
Curve Loop(1) = {1, 2, 3, 4};
Plane Surface(1) = {1};
Transfinite Curve {1, 2, 3, 4} = 5;
Transfinite Surface {1};
Recombine Surface {1};
Physical Curve(1) = {4};
Physical Curve(2) = {2};
Physical Surface(3) = {1};
