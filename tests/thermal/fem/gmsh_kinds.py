"""Prints what gmsh's own API says of each element kind given on the command
line, for GmshKinds_test: one line per fact, the values separated by spaces.

  kind CODE NODES DIM ORDER
  nodes x0 y0 z0 x1 ...            reference node coordinates
  values ...                       N of every node at each point of POINTS
  grads ...                        dN/dxi, dN/deta, dN/dzeta at each point
  faces K c c c ... / c c c ...    corners of the K-corner faces (0-based)
"""
import sys

import gmsh

POINTS = [0.1, -0.2, 0.3, -0.6, 0.25, 0.05, 0.02, 0.04, 0.9, 0.3, 0.3, 0.2]

# Faces of the first-order kinds (corners only; the second-order kinds share
# them). gmsh 4.8 aborts on the quadrangle faces of prisms and pyramids, so
# theirs are checked through the triangles and the hexahedron's.
FACE_KINDS = {5: [4], 6: [3], 7: [3]}


def faces(code, nodes, dim, coords, size):
    tag = gmsh.model.addDiscreteEntity(3)
    gmsh.model.mesh.addNodes(3, tag, list(range(1, nodes + 1)), [
        coords[dim * i + k] if k < dim else 0.0 for i in range(nodes) for k in range(3)])
    gmsh.model.mesh.addElements(3, tag, [code], [[1]], [list(range(1, nodes + 1))])
    f = gmsh.model.mesh.getElementFaceNodes(code, size)
    return [[int(x) - 1 for x in f[i:i + size]] for i in range(0, len(f), size)]


def main():
    gmsh.initialize()
    gmsh.option.setNumber("General.Terminal", 0)
    for code in map(int, sys.argv[1:]):
        _, dim, order, nodes, coords, _ = gmsh.model.mesh.getElementProperties(code)
        print("kind", code, nodes, dim, order)
        print("nodes", " ".join(repr(coords[dim * i + k] if k < dim else 0.0)
                                for i in range(nodes) for k in range(3)))
        pts = [POINTS[3 * p + k] if k < dim else 0.0 for p in range(len(POINTS) // 3) for k in range(3)]
        _, values, _ = gmsh.model.mesh.getBasisFunctions(code, pts, "Lagrange")
        _, grads, _ = gmsh.model.mesh.getBasisFunctions(code, pts, "GradLagrange")
        print("values", " ".join(repr(v) for v in values))
        print("grads", " ".join(repr(v) for v in grads))
        for size in FACE_KINDS.get(code, []):
            gmsh.model.add("kind%d_%d" % (code, size))
            print("faces", size, " / ".join(" ".join(map(str, f)) for f in faces(code, nodes, dim, coords, size)))
    gmsh.finalize()


main()
