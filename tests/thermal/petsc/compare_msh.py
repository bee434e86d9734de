"""Compares the temperature view of a thermal .msh result with a
reference .msh, read with gmsh's own Python API, node by node matched by
the node tags.

Usage: compare_msh.py RESULT REFERENCE
Prints: the number of time steps of the result's view and of the
reference's, the nodes of the result's last step and of the reference's,
and max |T - T_ref| / max |T_ref| over the last step.
"""
import sys

import gmsh
import numpy as np


def last_step(path):
    """Steps of the view "temperature" and its last step as {tag: T}."""
    gmsh.clear()
    gmsh.open(path)
    views = [v for v in gmsh.view.getTags() if gmsh.option.getString(f"View[{gmsh.view.getIndex(v)}].Name") == "temperature"]
    if len(views) != 1:
        raise SystemExit(f"{path}: {len(views)} views named temperature")
    steps = int(gmsh.option.getNumber(f"View[{gmsh.view.getIndex(views[0])}].NbTimeStep"))
    _, tags, data, _, _ = gmsh.view.getModelData(views[0], steps - 1)
    return steps, dict(zip(tags, (d[0] for d in data)))


def main():
    gmsh.initialize(["compare_msh"], readConfigFiles=False)
    gmsh.option.setNumber("General.Terminal", 0)
    steps, result = last_step(sys.argv[1])
    ref_steps, reference = last_step(sys.argv[2])
    gmsh.finalize()
    common = sorted(set(result) & set(reference))
    scale = max(abs(v) for v in reference.values()) or 1.0
    diff = max((abs(result[t] - reference[t]) for t in common), default=float("inf"))
    print(steps, ref_steps, len(result), len(reference), diff / scale)


if __name__ == "__main__":
    main()
