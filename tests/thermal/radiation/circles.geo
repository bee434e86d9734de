// 2-D: a disc of radius 0.5 inside a ring of inner radius 1 (concentric
// cylinders, per unit length), and a shield ring between radii 0.7 and
// 0.75 in the second variant (Shield = 1).
SetFactory("OpenCASCADE");
If (!Exists(Shield))
  Shield = 0;
EndIf
Disk(1) = {0, 0, 0, 0.5};
Disk(2) = {0, 0, 0, 1.2};
Disk(3) = {0, 0, 0, 1};
BooleanDifference(4) = { Surface{2}; Delete; }{ Surface{3}; Delete; };
If (Shield)
  Disk(5) = {0, 0, 0, 0.75};
  Disk(6) = {0, 0, 0, 0.7};
  BooleanDifference(7) = { Surface{5}; Delete; }{ Surface{6}; Delete; };
  Physical Surface("bodies") = {1, 4, 7};
  shield() = Curve In BoundingBox {-0.701, -0.701, -0.01, 0.701, 0.701, 0.01};
  shield() -= Curve In BoundingBox {-0.501, -0.501, -0.01, 0.501, 0.501, 0.01};
  Physical Curve("shieldIn") = {shield()};
  ring() = Curve In BoundingBox {-0.751, -0.751, -0.01, 0.751, 0.751, 0.01};
  ring() -= Curve In BoundingBox {-0.701, -0.701, -0.01, 0.701, 0.701, 0.01};
  Physical Curve("shieldOut") = {ring()};
Else
  Physical Surface("bodies") = {1, 4};
EndIf
Physical Curve("inner") = Curve In BoundingBox {-0.501, -0.501, -0.01, 0.501, 0.501, 0.01};
wall() = Curve In BoundingBox {-1.001, -1.001, -0.01, 1.001, 1.001, 0.01};
wall() -= Curve In BoundingBox {-0.751, -0.751, -0.01, 0.751, 0.751, 0.01};
Physical Curve("outer") = {wall()};
Mesh.MeshSizeMax = 0.05;
