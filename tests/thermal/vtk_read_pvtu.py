"""Reads a .pvtu with VTK's parallel XML reader, the one ParaView uses, and
prints its point and cell counts, or an error when it has no temperature.
Runs under any Python with VTK: Debian's python3 with python3-vtk9, or
ParaView's pvpython. Without an argument it only imports the reader (the
configure step's check that this Python has VTK).

Usage: vtk_read_pvtu.py [FILE.pvtu]
"""
import sys

from vtkmodules.vtkIOXML import vtkXMLPUnstructuredGridReader

if len(sys.argv) > 1:
    reader = vtkXMLPUnstructuredGridReader()
    reader.SetFileName(sys.argv[1])
    reader.Update()
    grid = reader.GetOutput()
    if grid.GetPointData().GetArray("temperature") is None:
        sys.exit(f"{sys.argv[1]}: VTK finds no temperature array")
    print(grid.GetNumberOfPoints(), grid.GetNumberOfCells())
