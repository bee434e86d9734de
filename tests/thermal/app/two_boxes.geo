// Two unit cubes with a gap between them: "held" at x in [0, 1] with its
// face x = 0 "x0", "loose" at x in [2, 3] with its face x = 3 "x3".
// Element size h.
If (!Exists(h)) h = 0.5; EndIf
SetFactory("OpenCASCADE");
Box(1) = {0, 0, 0, 1, 1, 1};
Box(2) = {2, 0, 0, 1, 1, 1};
Physical Surface("x0") = {1};
Physical Surface("x3") = {8};
Physical Volume("held") = {1};
Physical Volume("loose") = {2};
Mesh.MeshSizeMax = h;
