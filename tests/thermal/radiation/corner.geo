// An L-shaped block: the floor x in [1, 2], z = 1 and the wall x = 1,
// z in [1, 2] are unit squares with the common edge x = 1, z = 1.
SetFactory("OpenCASCADE");
Box(1) = {0, 0, 0, 2, 1, 1};
Box(2) = {0, 0, 1, 1, 1, 1};
BooleanUnion{ Volume{1}; Delete; }{ Volume{2}; Delete; }
Physical Volume("block") = {1};
floor() = Surface In BoundingBox {0.99, -0.01, 0.99, 2.01, 1.01, 1.01};
wall() = Surface In BoundingBox {0.99, -0.01, 0.99, 1.01, 1.01, 2.01};
Physical Surface("floor") = {floor()};
Physical Surface("wall") = {wall()};
Mesh.MeshSizeMax = 0.2;
