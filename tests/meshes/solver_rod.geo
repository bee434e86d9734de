// Rod from x = 0 to x = 2 in 8 segments; end points as their own groups.
Point(1) = {0, 0, 0};
Point(2) = {2, 0, 0};
Line(1) = {1, 2};
Transfinite Curve{1} = 9;
Physical Point(1) = {1};
Physical Point(2) = {2};
Physical Curve(3) = {1};
