"""Compares the temperature of a thermal result with a reference result,
node by node matched by coordinates.

A .pvtu is read piece by piece with meshio (meshio reads the .vtu pieces,
not the collection) and the pieces are assembled here; VTK's own parallel
reader (the one ParaView uses) reads it too and must see the same points
and cells.

Usage: compare_fields.py RESULT REFERENCE
       compare_fields.py RESULT =EXPRESSION   (exact T, numpy, of x, y, z)
Prints: max |T - T_ref| / max |T_ref|, the reference's node count, the
distinct points of the result, the reference nodes missing from the
result, the largest difference between copies of one result point, the
result's cell count and the reference's. Points match when they lie
within 1e-9 of the mesh size (binary and text files of one mesh differ in
the last digits of the coordinates).
"""
import os
import sys
import xml.etree.ElementTree as ET

import meshio
import numpy as np


def pieces_of(pvtu):
    root = ET.parse(pvtu).getroot()
    if root.get("type") != "PUnstructuredGrid":
        raise SystemExit(f"{pvtu}: not a PUnstructuredGrid")
    folder = os.path.dirname(pvtu)
    return [os.path.join(folder, p.get("Source")) for p in root.iter("Piece")]


def read_result(path):
    """Points, temperatures and the cell count of a .vtu or a .pvtu."""
    paths = pieces_of(path) if path.endswith(".pvtu") else [path]
    meshes = [meshio.read(p) for p in paths]
    points = np.concatenate([m.points for m in meshes])
    temperature = np.concatenate([m.point_data["temperature"] for m in meshes])
    cells = sum(len(block.data) for m in meshes for block in m.cells)
    return points, temperature, cells


def vtk_counts(pvtu):
    """Points and cells as VTK's parallel reader assembles the pieces."""
    import vtk

    reader = vtk.vtkXMLPUnstructuredGridReader()
    reader.SetFileName(pvtu)
    reader.Update()
    grid = reader.GetOutput()
    if grid.GetPointData().GetArray("temperature") is None:
        raise SystemExit(f"{pvtu}: VTK finds no temperature array")
    return grid.GetNumberOfPoints(), grid.GetNumberOfCells()


def match(points, values, ref_points):
    """The result value at each reference node (NaN where the result has no
    point within a round-off distance of it), the result points that match
    no reference node, and the largest spread between values of result
    points that match the same node."""
    from scipy.spatial import cKDTree

    size = max(np.ptp(ref_points, axis=0).max(), 1e-300)
    distance, nearest = cKDTree(ref_points).query(points)
    matched = distance <= 1e-9 * size
    at = np.full(len(ref_points), np.nan)
    spread = 0.0
    for k, t in zip(nearest[matched], values[matched]):
        if np.isnan(at[k]):
            at[k] = t
        else:
            spread = max(spread, abs(at[k] - t))
    return at, int(np.count_nonzero(~matched)), spread


def main():
    points, temperature, cells = read_result(sys.argv[1])
    if sys.argv[1].endswith(".pvtu") and vtk_counts(sys.argv[1]) != (len(points), cells):
        raise SystemExit(f"VTK reads {vtk_counts(sys.argv[1])} points and cells, meshio {(len(points), cells)}")
    if sys.argv[2].startswith("="):
        x, y, z = (np.unique(points, axis=0)[:, k] for k in range(3))
        ref_points = np.stack([x, y, z], axis=1)
        ref_temperature = np.broadcast_to(eval(sys.argv[2][1:], {"np": np, "x": x, "y": y, "z": z}), x.shape)
        ref_cells = cells
    else:
        ref_points, ref_temperature, ref_cells = read_result(sys.argv[2])
    at, extra, spread = match(points, temperature, ref_points)
    found = ~np.isnan(at)
    missing = int(np.count_nonzero(~found))
    scale = np.abs(ref_temperature).max() or 1.0
    diff = np.abs(at[found] - ref_temperature[found]).max() if found.any() else float("inf")
    distinct = int(np.count_nonzero(found)) + extra
    print(diff / scale, len(ref_points), distinct, missing, spread, cells, ref_cells)


if __name__ == "__main__":
    main()
