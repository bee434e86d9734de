// A straight rod from (0, 0, 0) to (1, 0.5, 0.2) in 5 elements; groups
// "ends" (both end points) and "rod".
Point(1) = {0, 0, 0};
Point(2) = {1, 0.5, 0.2};
Line(1) = {1, 2};
Transfinite Curve{1} = 6;
Physical Point("ends") = {1, 2};
Physical Curve("rod") = {1};
