// Unit cube saved with every element (Mesh.SaveAll), but with physical
// groups on two faces only: the faces are the domain, the tetrahedra and the
// other faces carry no group.
SetFactory("OpenCASCADE");
Box(1) = {0, 0, 0, 1, 1, 1};
Mesh.MeshSizeMin = 1;
Mesh.MeshSizeMax = 1;
Mesh.SaveAll = 1;
Physical Surface("bottom", 2) = {5};
Physical Surface("top", 3) = {6};
Physical Curve("edge", 4) = {1};
