// A unit square from x = x0 (default 0), element size h (default 0.5), in
// the physical surface "domain"; with -setnumber groups 0 in no group.
If (!Exists(x0)) x0 = 0; EndIf
If (!Exists(h)) h = 0.5; EndIf
If (!Exists(groups)) groups = 1; EndIf
Point(1) = {x0, 0, 0, h};
Point(2) = {x0 + 1, 0, 0, h};
Point(3) = {x0 + 1, 1, 0, h};
Point(4) = {x0, 1, 0, h};
Line(1) = {1, 2};
Line(2) = {2, 3};
Line(3) = {3, 4};
Line(4) = {4, 1};
Curve Loop(1) = {1, 2, 3, 4};
Plane Surface(1) = {1};
If (groups)
  Physical Surface("domain") = {1};
EndIf
