// A hollow cube: the six walls of the unit cube cavity inside it, each a
// group of its own.
SetFactory("OpenCASCADE");
Box(1) = {-0.2, -0.2, -0.2, 1.4, 1.4, 1.4};
Box(2) = {0, 0, 0, 1, 1, 1};
BooleanDifference(3) = { Volume{1}; Delete; }{ Volume{2}; Delete; };
Physical Volume("walls") = {3};
Physical Surface("xmin") = Surface In BoundingBox {-0.01, -0.01, -0.01, 0.01, 1.01, 1.01};
Physical Surface("xmax") = Surface In BoundingBox {0.99, -0.01, -0.01, 1.01, 1.01, 1.01};
Physical Surface("ymin") = Surface In BoundingBox {-0.01, -0.01, -0.01, 1.01, 0.01, 1.01};
Physical Surface("ymax") = Surface In BoundingBox {-0.01, 0.99, -0.01, 1.01, 1.01, 1.01};
Physical Surface("zmin") = Surface In BoundingBox {-0.01, -0.01, -0.01, 1.01, 1.01, 0.01};
Physical Surface("zmax") = Surface In BoundingBox {-0.01, -0.01, 0.99, 1.01, 1.01, 1.01};
Mesh.MeshSizeMax = 0.25;
