// The plate [0, 2] x [0, 1], unstructured; groups "left", "right",
// "bottom", "top" and "plate". quad = 1 recombines into quadrangles.
If (!Exists(h)) h = 0.3; EndIf
If (!Exists(quad)) quad = 0; EndIf
Point(1) = {0, 0, 0, h};
Point(2) = {2, 0, 0, h};
Point(3) = {2, 1, 0, h};
Point(4) = {0, 1, 0, h};
Line(1) = {1, 2};
Line(2) = {2, 3};
Line(3) = {3, 4};
Line(4) = {4, 1};
Curve Loop(1) = {1, 2, 3, 4};
Plane Surface(1) = {1};
If (quad)
  Recombine Surface{1};
  Mesh.SecondOrderIncomplete = 0;
EndIf
Physical Curve("bottom") = {1};
Physical Curve("right") = {2};
Physical Curve("top") = {3};
Physical Curve("left") = {4};
Physical Surface("plate") = {1};
