// NAFEMS T4: the plate A(0,0) B(0.6,0) C(0.6,1) D(0,1); groups by side.
If (!Exists(h)) h = 0.02; EndIf
Point(1) = {0, 0, 0, h};
Point(2) = {0.6, 0, 0, h};
Point(3) = {0.6, 1.0, 0, h};
Point(4) = {0, 1.0, 0, h};
Line(1) = {1, 2};
Line(2) = {2, 3};
Line(3) = {3, 4};
Line(4) = {4, 1};
Curve Loop(1) = {1, 2, 3, 4};
Plane Surface(1) = {1};
Physical Curve("AB") = {1};
Physical Curve("BC") = {2};
Physical Curve("CD") = {3};
Physical Curve("DA") = {4};
Physical Surface("plate") = {1};
