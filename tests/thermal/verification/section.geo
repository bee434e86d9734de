// The meridian section a <= x <= b, 0 <= y <= L of a tube (x the radius,
// y the axis); a = 0 gives a solid cylinder, whose "inner" side is the
// axis. Groups "inner" (x = a), "outer" (x = b), "bottom", "top" and
// "section"; element size h.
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
Physical Curve("bottom") = {1};
Physical Curve("outer") = {2};
Physical Curve("top") = {3};
Physical Curve("inner") = {4};
Physical Surface("section") = {1};
