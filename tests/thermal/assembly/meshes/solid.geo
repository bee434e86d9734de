// A solid over a convex quadrilateral base, for the element kinds of
// gmsh's extruded and structured meshes:
//   part = 1: hexahedra (the base in transfinite quadrangles, extruded in layers)
//   part = 2: prisms (the base in triangles, extruded in layers)
//   part = 3: both side by side under a cap of tetrahedra, with the pyramids
//             gmsh puts on the hexahedra's top faces (all four kinds)
//   skew = 1: the base is an irregular quadrilateral (cells not affine)
//   rotate = 1: the layers are swept by a rotation, not a translation, so no
//               layer is a translate of the one below (cells not affine)
// Groups: "bottom" (the base), "top" (the last cap), "sides", "solid".
// Second-order nodes go on straight lines between the corners
// (Mesh.SecondOrderLinear) so every map is that of the first-order cell.
If (!Exists(part)) part = 1; EndIf
If (!Exists(skew)) skew = 1; EndIf
If (!Exists(rotate)) rotate = 1; EndIf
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
Transfinite Curve{1:7} = 3;
If (part != 2)
  Transfinite Surface{1};
  Recombine Surface{1};
EndIf
If (part == 1)
  Transfinite Surface{2};
  Recombine Surface{2};
EndIf
If (rotate)
  a[] = Extrude {{0, 1, 0}, {-3, 0, 0}, -Pi / 12} { Surface{1}; Layers{2}; Recombine; };
  b[] = Extrude {{0, 1, 0}, {-3, 0, 0}, -Pi / 12} { Surface{2}; Layers{2}; Recombine; };
Else
  a[] = Extrude {0, 0, 1} { Surface{1}; Layers{2}; Recombine; };
  b[] = Extrude {0, 0, 1} { Surface{2}; Layers{2}; Recombine; };
EndIf
volumes[] = {a[1], b[1]};
top[] = {a[0], b[0]};
If (part == 3)
  c[] = Extrude {0, 0, 0.6} { Surface{a[0], b[0]}; };
  volumes[] += {c[1], c[7]};
  top[] = {c[0], c[6]};
EndIf
Physical Volume("solid") = {volumes[]};
Physical Surface("bottom") = {1, 2};
Physical Surface("top") = {top[]};
all[] = CombinedBoundary{ Volume{volumes[]}; };
For i In {0 : #all[] - 1}
  all[i] = Fabs(all[i]);  // the surfaces, not their orientation
EndFor
all[] -= {1, 2, top[]};
Physical Surface("sides") = {all[]};
