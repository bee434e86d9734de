// A ball of radius 0.5 inside a spherical shell, inner radius 1: a closed
// cavity between concentric spheres.
SetFactory("OpenCASCADE");
Sphere(1) = {0, 0, 0, 0.5};
Sphere(2) = {0, 0, 0, 1.2};
Sphere(3) = {0, 0, 0, 1};
BooleanDifference(4) = { Volume{2}; Delete; }{ Volume{3}; Delete; };
Physical Volume("ball") = {1};
Physical Volume("shell") = {4};
inner() = Surface In BoundingBox {-0.51, -0.51, -0.51, 0.51, 0.51, 0.51};
gap() = Surface In BoundingBox {-1.01, -1.01, -1.01, 1.01, 1.01, 1.01};
gap() -= inner();
Physical Surface("inner") = {inner()};
Physical Surface("outer") = {gap()};
Mesh.MeshSizeMax = 0.25;
Mesh.Algorithm = 6;  // Frontal-Delaunay: at this size a convex ball surface (no fold at the poles)
