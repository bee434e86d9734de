// The unit cube in n layers of n x n: kind = 1 hexahedra (transfinite,
// recombined), 2 prisms (triangles extruded), 3 hexahedra in the lower
// half and tetrahedra in the upper, joined by pyramids. Groups 1 (the
// whole surface) and 10 (the cube), as the convergence tests use them.
If (!Exists(n)) n = 4; EndIf
If (!Exists(kind)) kind = 1; EndIf
Point(1) = {0, 0, 0, 1 / n};
Point(2) = {1, 0, 0, 1 / n};
Point(3) = {1, 1, 0, 1 / n};
Point(4) = {0, 1, 0, 1 / n};
Line(1) = {1, 2};
Line(2) = {2, 3};
Line(3) = {3, 4};
Line(4) = {4, 1};
Curve Loop(1) = {1, 2, 3, 4};
Plane Surface(1) = {1};
Transfinite Curve{1:4} = n + 1;
Transfinite Surface{1};
If (kind != 2)
  Recombine Surface{1};
EndIf
If (kind == 3)
  a[] = Extrude {0, 0, 0.5} { Surface{1}; Layers{n / 2}; Recombine; };
  b[] = Extrude {0, 0, 0.5} { Surface{a[0]}; };
  Physical Volume(10) = {a[1], b[1]};
  Physical Surface(1) = {1, a[2], a[3], a[4], a[5], b[0], b[2], b[3], b[4], b[5]};
Else
  a[] = Extrude {0, 0, 1} { Surface{1}; Layers{n}; Recombine; };
  Physical Volume(10) = {a[1]};
  Physical Surface(1) = {1, a[0], a[2], a[3], a[4], a[5]};
EndIf
