// The unit cube with a boundary group for each condition; element size h
// (default 0.25).
SetFactory("OpenCASCADE");
If (!Exists(h)) h = 0.25; EndIf
Box(1) = {0, 0, 0, 1, 1, 1};
Mesh.CharacteristicLengthMax = h;
Physical Surface("cold") = {1};    // x = 0
Physical Surface("warm") = {3};    // y = 0
Physical Surface("air") = {2};     // x = 1
Physical Surface("lamp") = {6};    // z = 1
Physical Volume("block") = {1};
