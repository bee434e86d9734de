// A rod from x = 0 to x = L in n equal elements; groups "A" (x = 0),
// "B" (x = L) and "rod". Set L and n with -setnumber.
If (!Exists(L)) L = 1; EndIf
If (!Exists(n)) n = 10; EndIf
Point(1) = {0, 0, 0};
Point(2) = {L, 0, 0};
Line(1) = {1, 2};
Transfinite Curve{1} = n + 1;
Physical Point("A") = {1};
Physical Point("B") = {2};
Physical Curve("rod") = {1};
