// Unit cube of hexahedra: the square z = 0 in transfinite quadrangles
// of side h, extruded in layers of height h. The mesh size h comes from the
// command line:
//   gmsh -3 -setnumber h 0.02 cube_hex.geo
// Physical groups as in cube.geo: 1 the side x = 0, 2 the side x = 1, 3 the
// side y = 0, 4 the side y = 1, 5 the side z = 0, 6 the side z = 1, 7 the
// domain.
DefineConstant[ h = 0.1 ];
n = Round(1 / h);
Point(1) = {0, 0, 0, h};
Point(2) = {1, 0, 0, h};
Point(3) = {1, 1, 0, h};
Point(4) = {0, 1, 0, h};
Line(1) = {1, 2};
Line(2) = {2, 3};
Line(3) = {3, 4};
Line(4) = {4, 1};
Curve Loop(1) = {1, 2, 3, 4};
Plane Surface(1) = {1};
Transfinite Curve{1:4} = n + 1;
Transfinite Surface{1};
Recombine Surface{1};
out[] = Extrude {0, 0, 1} { Surface{1}; Layers{n}; Recombine; };
Physical Surface(1) = {out[5]};
Physical Surface(2) = {out[3]};
Physical Surface(3) = {out[2]};
Physical Surface(4) = {out[4]};
Physical Surface(5) = {1};
Physical Surface(6) = {out[0]};
Physical Volume(7) = {out[1]};
