"""Steady and transient heat conduction on Gmsh meshes, in-process.

The same solver as the ``thermal`` program, called from Python::

    import thermal
    r = thermal.solve("plate.msh", {"dirichletGrps": "clamp", "dirichletVals": 80,
                                    "convectionGrps": "air", "convectionVals": 25,
                                    "convectionTemps": 20, "conductivity": 16})
    print(r.temperature.max(), r.heat["imbalance"])

The fields are bit for bit those the command line writes for the same mesh,
model and thread count.
"""

import math
import numbers
import os
from collections.abc import Mapping

from thermal import _core
from thermal._errors import InputError, SolveError
from thermal._result import Mesh, Result

__version__ = _core.__version__
__all__ = ["solve", "read_mesh", "Result", "Mesh", "InputError", "SolveError", "__version__"]

SOLVERS = ("amg", "cg", "jacobi")
MODEL_DICT = "<model dict>"


def read_mesh(path):
    """Read a Gmsh mesh (MSH 2.2 or 4.1, ASCII or binary).

    Returns a :class:`Mesh`: ``points``, the domain ``cells`` and their
    ``cell_groups``, the ``boundary`` pieces and their ``boundary_groups``,
    and ``groups``, the named physical groups as ``{name: (dim, tag)}``.
    Raises :class:`InputError` naming the file and the line for a bad file.
    """
    return Mesh(_core.read_mesh(os.fspath(path)))


def solve(mesh, model, threads=None, rtol=1e-10, solver="amg", probes=None, output=None):
    """Solve the heat conduction problem of a mesh and a model.

    mesh:    path of the Gmsh mesh file.
    model:   path of a model file, or a dict of its keys (values as numbers,
             strings, booleans or lists of them, with the file's meaning:
             ``{"dirichletGrps": ["left", "right"], "dirichletVals": [0, "20+5*y"]}``).
    threads: threads to run on (None: all cores); the result is the same
             for every count.
    rtol:    relative residual tolerance of each linear solve.
    solver:  "amg" (CG with algebraic multigrid), "cg" or "jacobi".
    probes:  points (x, y, z) whose temperature is kept at every output time
             (``Result.probes``), as the command line's ``--probe``.
    output:  a base name: also write the command line's files (BASE.vtu or
             the .pvd series, BASE_heat.csv, BASE_probes.csv).

    Returns a :class:`Result`. Raises :class:`InputError` for bad input
    (with the command line's message) and :class:`SolveError` (carrying the
    partial result) when a solve does not reach its tolerance, OSError when
    the system refuses to write a file. The GIL is released while solving;
    Ctrl-C stops the run at its next safe point (between time steps, Newton
    and linear solver iterations) with KeyboardInterrupt.
    """
    model_path, model_text = _model_source(model)
    try:
        raw = _core.solve(os.fspath(mesh), model_path, model_text, _threads(threads), _rtol(rtol),
                          _solver(solver), _points(probes, "probes"),
                          None if output is None else os.fspath(output))
    except SolveError as e:
        if isinstance(e.result, dict):
            e.result = Result(e.result)
        raise
    return Result(raw)


def _model_source(model):
    """(path, text): a model file's path and no text, or a dict as the text of a file."""
    if isinstance(model, Mapping):
        return MODEL_DICT, model_text(model)
    if isinstance(model, (str, os.PathLike)):
        return os.fspath(model), None
    raise InputError(f"model: expected a path or a dict of model keys, not {type(model).__name__}")


def model_text(model):
    """The text of a model file that says what the dict says: one key per
    line (line n holds the n-th key), strings in double quotes."""
    lines = []
    for n, (key, value) in enumerate(model.items(), start=1):
        if not isinstance(key, str) or not key or any(c.isspace() or c in '"#' for c in key):
            raise InputError(f"{MODEL_DICT}:{n}: {key!r} is not a model key", MODEL_DICT, n)
        values = value if isinstance(value, (list, tuple)) or _is_array(value) else [value]
        tokens = [_token(v, key, n) for v in values]
        if not tokens:
            raise InputError(f"{MODEL_DICT}:{n}: key '{key}' has no value", MODEL_DICT, n)
        lines.append(key + " = " + " ".join(tokens))
    return "\n".join(lines) + "\n"


def _is_array(value):
    return hasattr(value, "ndim") and hasattr(value, "tolist") and value.ndim == 1


def _token(value, key, n):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, numbers.Integral):
        return str(int(value))
    if isinstance(value, numbers.Real):
        return repr(float(value))
    if isinstance(value, str) and '"' not in value and "\n" not in value and "\r" not in value:
        return '"' + value + '"'
    raise InputError(f"{MODEL_DICT}:{n}: key '{key}': {value!r} is not a number, a string without "
                     "double quotes and line breaks, or a boolean", MODEL_DICT, n)


def _threads(threads):
    if threads is None:
        return 0
    if isinstance(threads, bool) or not isinstance(threads, numbers.Integral) or threads < 1:
        raise InputError(f"threads: {threads!r} is not a positive whole number (None: all cores)")
    return int(threads)


def _rtol(rtol):
    if isinstance(rtol, bool) or not isinstance(rtol, numbers.Real) or not (0 < rtol < math.inf):
        raise InputError(f"rtol: {rtol!r} is not a positive number")
    return float(rtol)


def _solver(solver):
    if solver not in SOLVERS:
        raise InputError(f"solver: {solver!r} is not a solver; use amg, cg or jacobi")
    return solver


def _points(points, name):
    """A list of (x, y, z) tuples of finite floats."""
    if points is None:
        return []
    out = []
    for p in (points.tolist() if hasattr(points, "tolist") else points):
        try:
            xyz = tuple(float(c) for c in p)
        except (TypeError, ValueError):
            xyz = ()
        if len(xyz) != 3 or not all(math.isfinite(c) for c in xyz):
            raise InputError(f"{name}: {p!r} is not a point (x, y, z) of finite numbers")
        out.append(xyz)
    return out
