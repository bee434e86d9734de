#!/usr/bin/python3
"""Reads a result file with meshio and prints the largest nodal error of
its temperature against an exact solution given as a numpy expression of
x, y, z (and t), e.g. "sin(pi*x)*sin(pi*y)".

Usage: field_error.py FILE.vtu EXPRESSION [T]
Prints: max_abs_error max_abs_exact node_count
"""
import sys

import meshio
import numpy as np


def main():
    path, expression = sys.argv[1], sys.argv[2]
    t = float(sys.argv[3]) if len(sys.argv) > 3 else 0.0
    mesh = meshio.read(path)
    x, y, z = mesh.points[:, 0], mesh.points[:, 1], mesh.points[:, 2]
    names = {name: getattr(np, name) for name in ("sin", "cos", "exp", "sqrt", "pi", "sinh", "cosh", "log", "where")}
    names.update(x=x, y=y, z=z, t=t)
    exact = eval(expression, {"__builtins__": {}}, names) + 0.0 * x
    temperature = mesh.point_data["temperature"]
    error = np.max(np.abs(temperature - exact))
    print(f"{error:.17g} {np.max(np.abs(exact)):.17g} {len(x)}")


if __name__ == "__main__":
    main()
