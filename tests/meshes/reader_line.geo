// Unit interval in three segments; end points and the line are physical.
Point(1) = {0, 0, 0, 0.34};
Point(2) = {1, 0, 0, 0.34};
Line(1) = {1, 2};
Physical Point(1) = {1};
Physical Point(2) = {2};
Physical Curve(5) = {1};
