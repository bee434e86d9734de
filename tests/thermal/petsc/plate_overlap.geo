// The plate of plate.geo with both materials also in the group "plate":
// MSH 2.2 writes each of its cells twice, once for each group.
Include "plate.geo";
Physical Surface("plate") = {1, 2};
