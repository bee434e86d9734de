// A rod from x = 0 to x = 2 in n elements (default 40); groups "a" (x = 0),
// "b" (x = 2) and "rod".
If (!Exists(n)) n = 40; EndIf
Point(1) = {0, 0, 0};
Point(2) = {2, 0, 0};
Line(1) = {1, 2};
Transfinite Curve{1} = n + 1;
Physical Point("a") = {1};
Physical Point("b") = {2};
Physical Curve("rod") = {1};
