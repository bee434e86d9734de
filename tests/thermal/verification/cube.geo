// The unit cube in tetrahedra, n layers of a structured square extruded
// along z; its six faces form the group "faces", the volume "cube".
If (!Exists(n)) n = 4; EndIf
Point(1) = {0, 0, 0};
Point(2) = {1, 0, 0};
Point(3) = {1, 1, 0};
Point(4) = {0, 1, 0};
Line(1) = {1, 2};
Line(2) = {2, 3};
Line(3) = {3, 4};
Line(4) = {4, 1};
Curve Loop(1) = {1, 2, 3, 4};
Plane Surface(1) = {1};
Transfinite Curve{1, 2, 3, 4} = n + 1;
Transfinite Surface{1};
out[] = Extrude {0, 0, 1} { Surface{1}; Layers{n}; };
Physical Surface("faces") = {1, out[0], out[2], out[3], out[4], out[5]};
Physical Volume("cube") = {out[1]};
