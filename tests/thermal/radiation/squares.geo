// Two unit squares facing each other at distance 1: the facing faces of
// two slabs.
SetFactory("OpenCASCADE");
Box(1) = {0, 0, -0.2, 1, 1, 0.2};
Box(2) = {0, 0, 1, 1, 1, 0.2};
Physical Volume("slabs") = {1, 2};
lower() = Surface In BoundingBox {-0.01, -0.01, -0.01, 1.01, 1.01, 0.01};
upper() = Surface In BoundingBox {-0.01, -0.01, 0.99, 1.01, 1.01, 1.01};
Physical Surface("lower") = {lower()};
Physical Surface("upper") = {upper()};
Mesh.MeshSizeMax = 0.2;
