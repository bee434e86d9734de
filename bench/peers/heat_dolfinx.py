"""Steady heat conduction with DOLFINx 0.5, written as a user writes it.

k = 1; T = 0 on group 1 (x = 0), T = 1 on group 2 (x = 1), an entering flux
q = 1 on group 3 (y = 0), insulated elsewhere. The mesh comes in through
gmsh.open + gmshio.model_to_mesh, the system is solved with CG + BoomerAMG to
a relative residual of 1e-10 and the field is written as XDMF.

Run on Debian's python (it has dolfinx), one process or under mpirun:
    /usr/bin/python3 heat_dolfinx.py mesh.msh --degree 1 --out T
    mpirun -n 15 -x SCOTCH_PTHREAD_NUMBER=1 /usr/bin/python3 heat_dolfinx.py ...
Prints one line "phase NAME SECONDS" per phase (the last, "probe", is the
probe look-up, not part of a user's run), "probe X Y Z T" per probe,
"iterations N" and "rss_sum_mb M" (the peak RSS of all ranks added up).
"""

import argparse
import resource
import time

import gmsh
import numpy as np
import ufl
from mpi4py import MPI
from petsc4py import PETSc

from dolfinx import fem, geometry, io
from dolfinx.fem.petsc import apply_lifting, assemble_matrix, assemble_vector, set_bc
from dolfinx.io import gmshio

LEFT, RIGHT, BOTTOM = 1, 2, 3


class PhaseClock:
    """Wall time of each phase, taken when every rank has reached its end."""

    def __init__(self, comm):
        self.comm = comm
        self.comm.Barrier()
        self.last = time.perf_counter()
        self.phases = []

    def lap(self, name):
        self.comm.Barrier()
        now = time.perf_counter()
        self.phases.append((name, now - self.last))
        self.last = now


def parse_probes(texts):
    return np.array([[float(c) for c in t.split(",")] for t in texts], dtype=np.float64)


def read_mesh(path, comm):
    gmsh.initialize()
    gmsh.option.setNumber("General.Terminal", 0)
    gdim = 0
    if comm.rank == 0:
        gmsh.open(path)
        gdim = gmsh.model.getDimension()
    gdim = comm.bcast(gdim, root=0)
    domain, _, facet_tags = gmshio.model_to_mesh(gmsh.model, comm, 0, gdim=gdim)
    gmsh.finalize()
    return domain, facet_tags


def fixed_temperature(V, facet_tags, group, value):
    fdim = V.mesh.topology.dim - 1
    dofs = fem.locate_dofs_topological(V, fdim, facet_tags.find(group))
    return fem.dirichletbc(PETSc.ScalarType(value), dofs, V)


def probe_values(uh, points, comm):
    """T at each point, from the rank whose cells contain it (nan if none)."""
    domain = uh.function_space.mesh
    tree = geometry.BoundingBoxTree(domain, domain.topology.dim)
    candidates = geometry.compute_collisions(tree, points)
    cells = geometry.compute_colliding_cells(domain, candidates, points)
    local = np.full(len(points), np.nan)
    for i, point in enumerate(points):
        found = cells.links(i)
        if len(found) > 0:
            local[i] = uh.eval(point, found[:1])[0]
    gathered = comm.gather(local, root=0)
    if comm.rank != 0:
        return None
    values = np.full(len(points), np.nan)
    for part in gathered:
        values = np.where(np.isnan(values), part, values)
    return values


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("mesh")
    parser.add_argument("--degree", type=int, default=1)
    parser.add_argument("--out", default="T", help="XDMF file name without .xdmf")
    parser.add_argument("--rtol", type=float, default=1e-10)
    parser.add_argument("--probe", action="append", default=[], help="X,Y,Z")
    args = parser.parse_args()
    comm = MPI.COMM_WORLD
    clock = PhaseClock(comm)

    domain, facet_tags = read_mesh(args.mesh, comm)
    clock.lap("mesh")

    V = fem.FunctionSpace(domain, ("Lagrange", args.degree))
    bcs = [fixed_temperature(V, facet_tags, LEFT, 0.0),
           fixed_temperature(V, facet_tags, RIGHT, 1.0)]
    u, v = ufl.TrialFunction(V), ufl.TestFunction(V)
    k = fem.Constant(domain, PETSc.ScalarType(1.0))
    q = fem.Constant(domain, PETSc.ScalarType(1.0))
    ds = ufl.Measure("ds", domain=domain, subdomain_data=facet_tags)
    a = fem.form(k * ufl.inner(ufl.grad(u), ufl.grad(v)) * ufl.dx)
    L = fem.form(q * v * ds(BOTTOM))
    clock.lap("forms")

    A = assemble_matrix(a, bcs=bcs)
    A.assemble()
    b = assemble_vector(L)
    apply_lifting(b, [a], bcs=[bcs])
    b.ghostUpdate(addv=PETSc.InsertMode.ADD, mode=PETSc.ScatterMode.REVERSE)
    set_bc(b, bcs)
    clock.lap("assembly")

    ksp = PETSc.KSP().create(comm)
    ksp.setOperators(A)
    ksp.setType(PETSc.KSP.Type.CG)
    ksp.getPC().setType(PETSc.PC.Type.HYPRE)
    ksp.getPC().setHYPREType("boomeramg")
    ksp.setNormType(PETSc.KSP.NormType.UNPRECONDITIONED)
    ksp.setTolerances(rtol=args.rtol, atol=0.0, max_it=1000)
    ksp.setFromOptions()
    ksp.setUp()
    clock.lap("amg_setup")

    uh = fem.Function(V)
    ksp.solve(b, uh.vector)
    uh.x.scatter_forward()
    clock.lap("solve")

    with io.XDMFFile(comm, args.out + ".xdmf", "w") as xdmf:
        xdmf.write_mesh(domain)
        xdmf.write_function(uh)
    clock.lap("write")

    values = probe_values(uh, parse_probes(args.probe), comm) if args.probe else []
    clock.lap("probe")
    rss_mb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
    rss_sum = comm.reduce(rss_mb, op=MPI.SUM, root=0)
    if comm.rank == 0:
        for name, seconds in clock.phases:
            print(f"phase {name} {seconds:.4f}")
        for text, value in zip(args.probe, values):
            print(f"probe {text.replace(',', ' ')} {value:.15g}")
        print(f"iterations {ksp.getIterationNumber()}")
        print(f"converged {ksp.getConvergedReason()}")
        print(f"dofs {V.dofmap.index_map.size_global}")
        print(f"rss_sum_mb {rss_sum:.1f}")


if __name__ == "__main__":
    main()
