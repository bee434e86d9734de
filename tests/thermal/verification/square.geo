// The unit square; groups "bottom", "right", "top", "left" and "square".
// Unstructured with element size h, or structured with n divisions per side
// when n is set; quad = 1 recombines into quadrangles.
If (!Exists(h)) h = 0.1; EndIf
If (!Exists(quad)) quad = 0; EndIf
Point(1) = {0, 0, 0, h};
Point(2) = {1, 0, 0, h};
Point(3) = {1, 1, 0, h};
Point(4) = {0, 1, 0, h};
Line(1) = {1, 2};
Line(2) = {2, 3};
Line(3) = {3, 4};
Line(4) = {4, 1};
Curve Loop(1) = {1, 2, 3, 4};
Plane Surface(1) = {1};
If (Exists(n))
  Transfinite Curve{1, 2, 3, 4} = n + 1;
  Transfinite Surface{1};
EndIf
If (quad)
  Recombine Surface{1};
  Mesh.SecondOrderIncomplete = 0;
EndIf
Physical Curve("bottom") = {1};
Physical Curve("right") = {2};
Physical Curve("top") = {3};
Physical Curve("left") = {4};
Physical Surface("square") = {1};
