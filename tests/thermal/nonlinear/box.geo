// A 1 x 0.5 x 0.5 box in tetrahedra, one group per face: "x0", "x1",
// "y0", "y1", "z0", "z1", and the volume "box". Element size h.
If (!Exists(h)) h = 0.125; EndIf
SetFactory("OpenCASCADE");
Box(1) = {0, 0, 0, 1, 0.5, 0.5};
Physical Surface("x0") = {1};
Physical Surface("x1") = {2};
Physical Surface("y0") = {3};
Physical Surface("y1") = {4};
Physical Surface("z0") = {5};
Physical Surface("z1") = {6};
Physical Volume("box") = {1};
Mesh.MeshSizeMax = h;
