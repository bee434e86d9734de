// Two coaxial discs of radius 0.5 at distance 1: the facing ends of two
// short cylinders.
SetFactory("OpenCASCADE");
Cylinder(1) = {0, 0, -0.2, 0, 0, 0.2, 0.5};
Cylinder(2) = {0, 0, 1, 0, 0, 0.2, 0.5};
Physical Volume("rods") = {1, 2};
lower() = Surface In BoundingBox {-0.51, -0.51, -0.01, 0.51, 0.51, 0.01};
upper() = Surface In BoundingBox {-0.51, -0.51, 0.99, 0.51, 0.51, 1.01};
Physical Surface("lower") = {lower()};
Physical Surface("upper") = {upper()};
Mesh.MeshSizeMax = 0.1;
