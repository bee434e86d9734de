// A closed box with ten fins standing on its floor: about 20k cavity
// faces at the default size, most of which see only their neighbours.
SetFactory("OpenCASCADE");
If (!Exists(h))
  h = 0.036;
EndIf
Box(1) = {-0.1, -0.1, -0.1, 1.2, 1.2, 0.7};
Box(2) = {0, 0, 0, 1, 1, 0.5};
BooleanDifference(3) = { Volume{1}; Delete; }{ Volume{2}; Delete; };
For i In {0 : 9}
  Box(10 + i) = {0.04 + 0.1 * i, 0, 0, 0.02, 1, 0.35};
EndFor
BooleanUnion(30) = { Volume{3}; Delete; }{ Volume{10 : 19}; Delete; };
Physical Volume("body") = {30};
Physical Surface("cavity") = Surface In BoundingBox {-0.001, -0.001, -0.001, 1.001, 1.001, 0.501};
Mesh.MeshSizeMax = h;
