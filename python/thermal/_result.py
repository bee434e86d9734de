"""The mesh and the result of a run as numpy arrays."""

from functools import cached_property

import numpy as np


class Mesh:
    """A Gmsh mesh as read by thermal.

    points:          N x 3 node coordinates (node i is the i-th node tag in
                     ascending order).
    cells:           {meshio cell type: cells x nodes} node indices of the
                     domain cells (meshio's = VTK's node order), the types
                     in the order they first appear in the file.
    cell_groups:     {meshio cell type: physical tag per cell}.
    boundary:        {meshio cell type: node indices} of the lower-dimensional
                     pieces, once per physical group they are in.
    boundary_groups: {meshio cell type: physical tag per piece}.
    groups:          {name: (dim, tag)} of the named physical groups.
    dim, file:       dimension of the domain cells, the file's path.
    """

    def __init__(self, data):
        self._data = data
        self.dim = data.dim
        self.file = data.file

    @cached_property
    def points(self):
        return self._data.points

    @cached_property
    def _cells(self):
        return self._data.cells

    @cached_property
    def _boundary(self):
        return self._data.boundary

    @property
    def cells(self):
        return self._cells[0]

    @property
    def cell_groups(self):
        return self._cells[1]

    @property
    def boundary(self):
        return self._boundary[0]

    @property
    def boundary_groups(self):
        return self._boundary[1]

    @cached_property
    def groups(self):
        return self._data.groups

    def probe(self, points, fields):
        """Nodal fields (K x N) at points (P x 3): K x P values, located and
        interpolated as the program's --probe does. Raises InputError for a
        point outside every cell."""
        from thermal import _points  # the one check of point lists

        return self._data.probe(_points(points, "points"), np.atleast_2d(fields))

    def __repr__(self):
        kinds = ", ".join(f"{len(c)} {t}" for t, c in self.cells.items())
        return f"<thermal.Mesh {self.file}: {self.dim}-D, {len(self.points)} nodes, {kinds}>"


class Result:
    """The fields of a run, as the command line writes them.

    mesh:        the :class:`Mesh` (``points``, ``cells`` and ``cell_groups``
                 are its arrays).
    transient:   whether the model is a transient one.
    times:       the output times (``[0.0]`` for a steady run).
    steps:       the step number of each output time.
    temperature: per node: N values for a steady run, K x N for a transient
                 one (K output times; step 0 is the initial field). None for
                 a steady run whose solve failed.
    heat_flux:   -k grad T at each cell's centre, cells x 3 (steady) or
                 K x cells x 3, the cells in the order of ``cells``.
    probes:      the temperature at the points given to solve(probes=...):
                 P values (steady) or K x P.
    heat:        the heat balance table as BASE_heat.csv has it:
                 {"time", each boundary group, "source", "stored",
                 "imbalance": array with one value per balance row}.
    """

    def __init__(self, raw):
        self.mesh = Mesh(raw["mesh"])
        self.transient = bool(raw["transient"])
        self.times = raw["times"]
        self.steps = raw["steps"]
        self._temperature = raw["temperature"]
        self._heat_flux = raw["heat_flux"]
        self._probes = raw["probes"]
        self.heat = raw["heat"]

    def _field(self, values):
        if self.transient:
            return values
        return values[-1] if len(values) else None

    @property
    def temperature(self):
        return self._field(self._temperature)

    @property
    def heat_flux(self):
        return self._field(self._heat_flux)

    @property
    def probes(self):
        return self._field(self._probes)

    @property
    def points(self):
        return self.mesh.points

    @property
    def cells(self):
        return self.mesh.cells

    @property
    def cell_groups(self):
        return self.mesh.cell_groups

    def probe(self, points, all_times=False):
        """The temperature at points (P x 3), interpolated in the cell that
        holds each point as --probe does: P values at the last output time,
        or K x P at every output time with all_times=True. Raises
        InputError for a point outside every cell."""
        if len(self._temperature) == 0:
            raise ValueError("probe: this result has no field")
        fields = self._temperature if all_times else self._temperature[-1:]
        values = self.mesh.probe(points, fields)
        return values if all_times else values[0]

    def to_meshio(self, index=-1):
        """The field at output time `index` (the last by default) as a
        meshio.Mesh: point data "temperature", cell data "region" (the
        physical tag) and "heat_flux", as the .vtu file holds them."""
        import meshio

        if len(self._temperature) == 0:
            raise ValueError("to_meshio: this result has no field")
        cells = list(self.cells.items())
        bounds = np.cumsum([0] + [len(c) for _, c in cells])
        flux = self._heat_flux[index]
        return meshio.Mesh(
            self.points,
            cells,
            point_data={"temperature": self._temperature[index]},
            cell_data={
                "region": [self.cell_groups[t] for t, _ in cells],
                "heat_flux": [flux[bounds[i]:bounds[i + 1]] for i in range(len(cells))],
            },
        )

    def __repr__(self):
        kind = f"transient, {len(self.times)} output times" if self.transient else "steady"
        return f"<thermal.Result {self.mesh.file}: {kind}, {len(self.points)} nodes>"
