// A steel U-channel (2-D, per metre of length): its base held hot, its
// inner faces seeing each other and the room through the opening, its
// outer faces radiating to the room.
Point(1) = {0, 0, 0};
Point(2) = {0.1, 0, 0};
Point(3) = {0.1, 0.1, 0};
Point(4) = {0.09, 0.1, 0};
Point(5) = {0.09, 0.01, 0};
Point(6) = {0.01, 0.01, 0};
Point(7) = {0.01, 0.1, 0};
Point(8) = {0, 0.1, 0};
For i In {1 : 8}
  Line(i) = {i, i % 8 + 1};
EndFor
Curve Loop(1) = {1 : 8};
Plane Surface(1) = {1};
Physical Surface("steel") = {1};
Physical Curve("base") = {1};
Physical Curve("inside") = {4, 5, 6};
Physical Curve("outside") = {2, 3, 7, 8};
Mesh.MeshSizeMax = 0.0025;
