"""Reads a .vtu with VTK's own XML reader (the one ParaView uses) and checks
each cell through VTK's interpolation: prints one line per cell

  cell TYPE NODE_ERROR SIGN FIELD_ERROR...

NODE_ERROR: the largest distance between a point of the cell and VTK's map
of that point's parametric coordinates (a node VTK expects elsewhere shows
as a distance of the cell's size); SIGN: the sign of the volume VTK's
cell size filter (ParaView's Cell Size) gives a 3-D cell, -1 for a cell it
sees inverted (1 for other cells); FIELD_ERROR:
for each point array named on the command line with an expression of x, y
and z, the largest difference between VTK's interpolation of the array and
the expression at points inside the cell (between its centre and nodes).

Usage: vtk_cells.py FILE.vtu [NAME=EXPRESSION ...]
"""
import sys

from vtkmodules.vtkCommonCore import reference
from vtkmodules.vtkFiltersVerdict import vtkCellSizeFilter
from vtkmodules.vtkIOXML import vtkXMLUnstructuredGridReader


def location(cell, pcoords):
    x = [0.0, 0.0, 0.0]
    weights = [0.0] * cell.GetNumberOfPoints()
    cell.EvaluateLocation(reference(0), pcoords, x, weights)
    return x, weights


def main():
    reader = vtkXMLUnstructuredGridReader()
    reader.SetFileName(sys.argv[1])
    reader.Update()
    grid = reader.GetOutput()
    fields = [arg.split("=", 1) for arg in sys.argv[2:]]
    arrays = [grid.GetPointData().GetArray(name) for name, _ in fields]
    sizes = vtkCellSizeFilter()
    sizes.SetInputData(grid)
    sizes.Update()
    volume = sizes.GetOutput().GetCellData().GetArray("Volume")
    for c in range(grid.GetNumberOfCells()):
        cell = grid.GetCell(c)
        n = cell.GetNumberOfPoints()
        p = cell.GetParametricCoords()
        param = [[p[3 * i + k] for k in range(3)] for i in range(n)]
        node_error = 0.0
        for i in range(n):
            x, _ = location(cell, param[i])
            q = grid.GetPoint(cell.GetPointId(i))
            node_error = max(node_error, max(abs(x[k] - q[k]) for k in range(3)))
        centre = [0.0, 0.0, 0.0]
        cell.GetParametricCenter(centre)
        sign = -1 if cell.GetCellDimension() == 3 and volume.GetValue(c) < 0 else 1
        errors = []
        for (name, expression), array in zip(fields, arrays):
            worst = 0.0
            for i in range(n):
                at = [0.6 * centre[k] + 0.4 * param[i][k] for k in range(3)]
                x, w = location(cell, at)
                value = sum(w[j] * array.GetValue(cell.GetPointId(j)) for j in range(n))
                exact = eval(expression, {}, {"x": x[0], "y": x[1], "z": x[2]})
                worst = max(worst, abs(value - exact))
            errors.append(worst)
        print("cell", cell.GetCellType(), repr(node_error), sign, *map(repr, errors))


main()
