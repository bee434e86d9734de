// Rod from x = 0 to x = 2 in 300 segments, enough for a steady solve to run
// to the pass limit; end points as their own groups.
Point(1) = {0, 0, 0};
Point(2) = {2, 0, 0};
Line(1) = {1, 2};
Transfinite Curve{1} = 301;
Physical Point(1) = {1};
Physical Point(2) = {2};
Physical Curve(3) = {1};
