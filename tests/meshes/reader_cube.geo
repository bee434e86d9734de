// Unit cube, coarse tetrahedra; bottom and top faces and the volume are physical.
SetFactory("OpenCASCADE");
Box(1) = {0, 0, 0, 1, 1, 1};
Mesh.MeshSizeMin = 2;
Mesh.MeshSizeMax = 2;
Physical Surface(1) = {5};
Physical Surface(2) = {6};
Physical Volume(20) = {1};
