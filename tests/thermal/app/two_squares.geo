// Two unit squares side by side with a gap, touching nowhere: "held" at
// x in [0, 1] with its left edge "left", "loose" at x in [2, 3] with its
// right edge "right". Element size h.
If (!Exists(h)) h = 0.5; EndIf
Point(1) = {0, 0, 0, h};
Point(2) = {1, 0, 0, h};
Point(3) = {1, 1, 0, h};
Point(4) = {0, 1, 0, h};
Point(5) = {2, 0, 0, h};
Point(6) = {3, 0, 0, h};
Point(7) = {3, 1, 0, h};
Point(8) = {2, 1, 0, h};
Line(1) = {1, 2};
Line(2) = {2, 3};
Line(3) = {3, 4};
Line(4) = {4, 1};
Line(5) = {5, 6};
Line(6) = {6, 7};
Line(7) = {7, 8};
Line(8) = {8, 5};
Curve Loop(1) = {1, 2, 3, 4};
Curve Loop(2) = {5, 6, 7, 8};
Plane Surface(1) = {1};
Plane Surface(2) = {2};
Physical Curve("left") = {4};
Physical Curve("right") = {6};
Physical Surface("held") = {1};
Physical Surface("loose") = {2};
