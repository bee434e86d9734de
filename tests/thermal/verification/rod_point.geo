// A rod from x = 0 to x = 1 with a node at x = p; groups "A" (x = 0),
// "B" (x = 1), the point "P" and "rod"; n elements on each side of P.
If (!Exists(p)) p = 0.3; EndIf
If (!Exists(n)) n = 3; EndIf
Point(1) = {0, 0, 0};
Point(2) = {p, 0, 0};
Point(3) = {1, 0, 0};
Line(1) = {1, 2};
Line(2) = {2, 3};
Transfinite Curve{1, 2} = n + 1;
Physical Point("A") = {1};
Physical Point("P") = {2};
Physical Point("B") = {3};
Physical Curve("rod") = {1, 2};
