// A bar along x in line elements, its two ends as groups.
Point(1) = {0, 0, 0, 0.25};
Point(2) = {1, 0, 0, 0.25};
Line(1) = {1, 2};
Physical Curve("bar", 1) = {1};
Physical Point("left", 2) = {1};
Physical Point("right", 3) = {2};
