// A quarter of the tube of section.geo in 3-D: its section turned a
// quarter round the y axis. Groups "inner", "outer", "bottom", "top", the
// cut faces "cut" and the volume "tube"; element size h.
If (!Exists(a)) a = 0.1; EndIf
If (!Exists(b)) b = 0.2; EndIf
If (!Exists(L)) L = 0.1; EndIf
If (!Exists(h)) h = 0.02; EndIf
Point(1) = {a, 0, 0, h};
Point(2) = {b, 0, 0, h};
Point(3) = {b, L, 0, h};
Point(4) = {a, L, 0, h};
Line(1) = {1, 2};
Line(2) = {2, 3};
Line(3) = {3, 4};
Line(4) = {4, 1};
Curve Loop(1) = {1, 2, 3, 4};
Plane Surface(1) = {1};
out[] = Extrude {{0, 1, 0}, {0, 0, 0}, Pi / 2} { Surface{1}; };
Physical Surface("bottom") = {out[2]};
Physical Surface("outer") = {out[3]};
Physical Surface("top") = {out[4]};
Physical Surface("inner") = {out[5]};
Physical Surface("cut") = {1, out[0]};
Physical Volume("tube") = {out[1]};
