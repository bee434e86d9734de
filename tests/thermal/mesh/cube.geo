// Unit cube in tetrahedra, with two faces and an edge as groups.
SetFactory("OpenCASCADE");
Box(1) = {0, 0, 0, 1, 1, 1};
Mesh.MeshSizeMin = 1;
Mesh.MeshSizeMax = 1;
Physical Volume("block", 1) = {1};
Physical Surface("bottom", 2) = {5};
Physical Surface("top", 3) = {6};
Physical Curve("edge", 4) = {1};
