// The box of nonlinear/box.geo with its faces in groups but no Physical
// Volume: gmsh saves the faces only, a 2-D mesh of a 3-D body.
If (!Exists(h)) h = 0.125; EndIf
SetFactory("OpenCASCADE");
Box(1) = {0, 0, 0, 1, 0.5, 0.5};
Physical Surface("x0") = {1};
Physical Surface("x1") = {2};
Physical Surface("y0") = {3};
Physical Surface("y1") = {4};
Physical Surface("z0") = {5};
Physical Surface("z1") = {6};
Mesh.MeshSizeMax = h;
