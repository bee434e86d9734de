// A convex quadrilateral plate in two halves, for quadrangles of every
// order: part = 1 both halves in transfinite quadrangles, part = 3 the left
// half in quadrangles and the right in triangles. skew = 1: an irregular
// quadrilateral (cells not affine), 0: the unit square. Groups: "left"
// (x = 0 edge), "edges" (the others), "plate". Second-order nodes go on
// straight lines between the corners.
If (!Exists(part)) part = 1; EndIf
If (!Exists(skew)) skew = 1; EndIf
Mesh.SecondOrderLinear = 1;
Point(1) = {0, 0, 0};
Point(2) = {1, 0, 0};
Point(3) = {1 + 0.2 * skew, 1, 0};
Point(4) = {-0.1 * skew, 1 - 0.2 * skew, 0};
Point(5) = {0.5, 0, 0};
Point(6) = {0.5 + 0.05 * skew, 1 - 0.1 * skew, 0};
Line(1) = {1, 5};
Line(2) = {5, 6};
Line(3) = {6, 4};
Line(4) = {4, 1};
Line(5) = {5, 2};
Line(6) = {2, 3};
Line(7) = {3, 6};
Curve Loop(1) = {1, 2, 3, 4};
Plane Surface(1) = {1};
Curve Loop(2) = {5, 6, 7, -2};
Plane Surface(2) = {2};
Transfinite Curve{1:7} = 4;
Transfinite Surface{1};
Recombine Surface{1};
If (part == 1)
  Transfinite Surface{2};
  Recombine Surface{2};
EndIf
Physical Curve("left") = {4};
Physical Curve("edges") = {1, 5, 6, 7, 3};
Physical Surface("plate") = {1, 2};
