"""Compares the temperature of a thermal result with a reference result,
node by node matched by coordinates.

A .pvtu is read piece by piece with meshio (meshio reads the .vtu pieces,
not the collection) and the pieces are assembled here; given a Python with
VTK (VTK_PYTHON: python3 with python3-vtk9, or pvpython), VTK's own
parallel reader (the one ParaView uses) reads it too and must see the same
points and cells.

Usage: compare_fields.py RESULT REFERENCE [VTK_PYTHON]
       compare_fields.py RESULT =EXPRESSION [VTK_PYTHON]  (exact T, numpy, of x, y, z)
Prints: max |T - T_ref| / max |T_ref|, the reference's node count, the
distinct points of the result, the reference nodes missing from the
result, the largest difference between copies of one result point, the
result's cell count and the reference's, and max |q - q_ref| / max |q_ref|
of the heat flux of the cells matched by their centres. Points match when they lie
within 1e-9 of the mesh size (binary and text files of one mesh differ in
the last digits of the coordinates).
"""
import base64
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import meshio
import numpy as np


def pieces_of(pvtu):
    root = ET.parse(pvtu).getroot()
    if root.get("type") != "PUnstructuredGrid":
        raise SystemExit(f"{pvtu}: not a PUnstructuredGrid")
    folder = os.path.dirname(pvtu)
    return [os.path.join(folder, p.get("Source")) for p in root.iter("Piece")]


def read_piece(path):
    """meshio.read of a .vtu whose arrays are appended raw: meshio 5.0
    renames each array's offset to its base64 one as it goes, so an array
    whose new offset equals a later array's old one is found in its place
    (a ReadError that depends on the array sizes). The arrays are written
    inline in base64 first, each from its own offset."""
    with open(path, "rb") as f:
        raw = f.read()
    start = re.search(rb'<AppendedData[^>]*encoding="raw"[^>]*>', raw)
    if start is None:
        return meshio.read(path)
    stop = raw.find(b"</AppendedData>")
    data = raw[start.end():stop].split(b"_", 1)[1]
    root = ET.fromstring(raw[:start.start()] + raw[stop + len(b"</AppendedData>"):])
    width = {"UInt32": 4, "UInt64": 8}[root.get("header_type", "UInt32")]
    for array in root.iter("DataArray"):
        if array.get("format") != "appended":
            continue
        at = int(array.attrib.pop("offset"))
        size = int.from_bytes(data[at:at + width], "little" if root.get("byte_order") != "BigEndian" else "big")
        array.set("format", "binary")
        array.text = base64.b64encode(data[at:at + width + size]).decode()
    with tempfile.NamedTemporaryFile(suffix=".vtu") as inline:
        ET.ElementTree(root).write(inline.name)
        return meshio.read(inline.name)


def read_result(path):
    """Points, temperatures, cell centres and heat flux of a .vtu or a
    .pvtu."""
    paths = pieces_of(path) if path.endswith(".pvtu") else [path]
    meshes = [read_piece(p) for p in paths]
    points = np.concatenate([m.points for m in meshes])
    temperature = np.concatenate([m.point_data["temperature"] for m in meshes])
    centres = np.concatenate([m.points[b.data].mean(axis=1) for m in meshes for b in m.cells])
    flux = np.concatenate([q for m in meshes for q in m.cell_data["heat_flux"]])
    return points, temperature, centres, flux


def vtk_counts(pvtu, vtk_python):
    """Points and cells as VTK's parallel reader assembles the pieces, read
    by vtk_read_pvtu.py under vtk_python."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "vtk_read_pvtu.py")
    run = subprocess.run([vtk_python, script, pvtu], capture_output=True, text=True)
    if run.returncode != 0:
        raise SystemExit(f"{vtk_python} {script} {pvtu}: {run.stderr.strip()}")
    points, cells = run.stdout.split()[-2:]
    return int(points), int(cells)


def match(points, values, ref_points):
    """The result value at each reference node (NaN where the result has no
    point within a round-off distance of it), the result points that match
    no reference node, and the largest spread between values of result
    points that match the same node."""
    from scipy.spatial import cKDTree

    size = max(np.ptp(ref_points, axis=0).max(), 1e-300)
    distance, nearest = cKDTree(ref_points).query(points)
    matched = distance <= 1e-9 * size
    at = np.full((len(ref_points),) + values.shape[1:], np.nan)
    spread = 0.0
    for k, t in zip(nearest[matched], values[matched]):
        if np.isnan(at[k]).any():
            at[k] = t
        else:
            spread = max(spread, np.abs(at[k] - t).max())
    return at, int(np.count_nonzero(~matched)), spread


def main():
    points, temperature, centres, flux = read_result(sys.argv[1])
    cells = len(centres)
    vtk_python = sys.argv[3] if len(sys.argv) > 3 else ""
    if sys.argv[1].endswith(".pvtu") and vtk_python:
        counts = vtk_counts(sys.argv[1], vtk_python)
        if counts != (len(points), cells):
            raise SystemExit(f"VTK reads {counts} points and cells, meshio {(len(points), cells)}")
    if sys.argv[2].startswith("="):
        x, y, z = (np.unique(points, axis=0)[:, k] for k in range(3))
        ref_points = np.stack([x, y, z], axis=1)
        ref_temperature = np.broadcast_to(eval(sys.argv[2][1:], {"np": np, "x": x, "y": y, "z": z}), x.shape)
        ref_centres, ref_flux = centres, flux
    else:
        ref_points, ref_temperature, ref_centres, ref_flux = read_result(sys.argv[2])
    ref_cells = len(ref_centres)
    flux_at, _, _ = match(centres, flux, ref_centres)
    flux_found = ~np.isnan(flux_at).any(axis=1)
    flux_scale = np.abs(ref_flux).max() or 1.0
    flux_diff = np.abs(flux_at[flux_found] - ref_flux[flux_found]).max() / flux_scale if flux_found.all() else float("inf")
    at, extra, spread = match(points, temperature, ref_points)
    found = ~np.isnan(at)
    missing = int(np.count_nonzero(~found))
    scale = np.abs(ref_temperature).max() or 1.0
    diff = np.abs(at[found] - ref_temperature[found]).max() if found.any() else float("inf")
    distinct = int(np.count_nonzero(found)) + extra
    print(diff / scale, len(ref_points), distinct, missing, spread, cells, ref_cells, flux_diff)


if __name__ == "__main__":
    main()
