"""The Python module thermal against the thermal program: the same fields bit
for bit, the same messages, and its own API (errors, probes, meshio, Ctrl-C).

Environment: THERMAL_EXE (the program), THERMAL_EXAMPLES (examples/); with
THERMAL_INSTALLED set, the package must be imported from under that folder.
"""
import csv
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import traceback
import unittest
import xml.etree.ElementTree as ET
import _thread

import meshio
import numpy as np

import thermal

EXE = os.environ["THERMAL_EXE"]
EXAMPLES = os.environ["THERMAL_EXAMPLES"]
PLATE_DIR = os.path.join(EXAMPLES, "heated-plate")
PLATE = os.path.join(PLATE_DIR, "plate.msh")
PLATE_MODEL = os.path.join(PLATE_DIR, "model.txt")

# examples/heated-plate/model.txt as a dict
PLATE_DICT = {
    "time": False,
    "dirichletGrps": "clamp",
    "dirichletVals": 80,
    "heatFluxGrps": "heater",
    "heatFluxVals": 2000,
    "convectionGrps": "air",
    "convectionVals": 25,
    "convectionTemps": 20,
    "conductivity": 16,
}

# A transient of the plate: steel heated from 20 C, every second step written.
TRANSIENT_DICT = dict(PLATE_DICT, time=True, dt=5.0, steps=4, outputEvery=2, initialTemp="20+10*x",
                      density=7900, capacity=500)

PROBES = [(0.05, 0.05, 0.0), (0.15, 0.02, 0.0), (0.0, 0.1, 0.0)]


def same_bits(a, b):
    a, b = np.ascontiguousarray(a, dtype=np.float64), np.ascontiguousarray(b, dtype=np.float64)
    return a.shape == b.shape and np.array_equal(a.view(np.uint64), b.view(np.uint64))


def read_csv(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    return rows[0], np.array([[float(v) for v in row] for row in rows[1:]])


def write_model(folder, name, model):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(thermal.model_text(model))
    return path


class Folder(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="thermal_py_")
        self.addCleanup(shutil.rmtree, self.dir)

    def cli(self, *args, status=0):
        run = subprocess.run([EXE, "-q", *args], cwd=self.dir, capture_output=True, text=True)
        self.assertEqual(run.returncode, status, run.stderr)
        return run

    def path(self, name):
        return os.path.join(self.dir, name)


class Installed(unittest.TestCase):
    def test_package_is_the_one_under_test(self):
        where = os.environ.get("THERMAL_INSTALLED")
        if where:
            self.assertTrue(os.path.realpath(thermal.__file__).startswith(os.path.realpath(where)), thermal.__file__)
        self.assertRegex(thermal.__version__, r"^\d+\.\d+\.\d+$")
        run = subprocess.run([EXE, "--version"], capture_output=True, text=True)
        self.assertEqual(run.stdout.strip(), "thermal " + thermal.__version__)

    def test_every_public_name_has_a_docstring(self):
        for name in ["solve", "read_mesh", "Result", "Mesh", "InputError", "SolveError"]:
            self.assertTrue(getattr(thermal, name).__doc__, name)
        for name in ["probe", "to_meshio"]:
            self.assertTrue(getattr(thermal.Result, name).__doc__, name)


class SameAsTheProgram(Folder):
    def test_heated_plate_equals_the_programs_vtu_bit_for_bit(self):
        self.cli(PLATE, "-m", PLATE_MODEL, "-o", "plate", "-t", "3")
        vtu = meshio.read(self.path("plate.vtu"))
        r = thermal.solve(PLATE, PLATE_MODEL, threads=3)
        self.assertTrue(same_bits(r.temperature, vtu.point_data["temperature"]))
        self.assertTrue(same_bits(r.points, vtu.points))
        self.assertTrue(np.array_equal(r.cells["triangle"], vtu.cells_dict["triangle"]))
        self.assertTrue(same_bits(r.heat_flux, vtu.cell_data["heat_flux"][0]))
        self.assertTrue(np.array_equal(r.cell_groups["triangle"], vtu.cell_data["region"][0]))
        names, rows = read_csv(self.path("plate_heat.csv"))
        self.assertEqual(list(r.heat), names)
        for j, name in enumerate(names):
            self.assertTrue(same_bits(r.heat[name], rows[:, j]), name)

    def test_the_thread_count_does_not_change_the_field(self):
        one = thermal.solve(PLATE, PLATE_MODEL, threads=1)
        many = thermal.solve(PLATE, PLATE_MODEL)
        self.assertTrue(same_bits(one.temperature, many.temperature))

    def test_a_dict_model_equals_the_file_model(self):
        from_file = thermal.solve(PLATE, PLATE_MODEL)
        from_dict = thermal.solve(PLATE, PLATE_DICT)
        self.assertTrue(same_bits(from_dict.temperature, from_file.temperature))
        self.assertTrue(same_bits(from_dict.heat_flux, from_file.heat_flux))

    def test_dict_values_keep_their_meaning(self):
        # lists by position, expressions in strings, numbers at full precision
        model = dict(PLATE_DICT, convectionGrps=["air", "heater"], convectionVals=[25, 0.1 + 0.2],
                     convectionTemps=["20 + 5*x", np.float64(19.5)], heatFluxVals="2000*(1+y)")
        text = thermal.model_text(model)
        self.assertIn('convectionVals = 25 0.30000000000000004\n', text)
        self.assertIn('convectionTemps = "20 + 5*x" 19.5\n', text)
        path = write_model(self.dir, "lists.txt", model)
        self.cli(PLATE, "-m", path, "-o", "lists")
        vtu = meshio.read(self.path("lists.vtu"))
        self.assertTrue(same_bits(thermal.solve(PLATE, model).temperature, vtu.point_data["temperature"]))

    def test_probes_equal_the_programs_probe_column(self):
        args = [a for p in PROBES for a in ("--probe", ",".join(repr(c) for c in p))]
        self.cli(PLATE, "-m", PLATE_MODEL, "-o", "plate", *args)
        names, rows = read_csv(self.path("plate_probes.csv"))
        r = thermal.solve(PLATE, PLATE_MODEL, probes=PROBES)
        self.assertEqual(len(names), 1 + len(PROBES))
        self.assertTrue(same_bits(r.probes, rows[0, 1:]))
        self.assertTrue(same_bits(r.probe(PROBES), rows[0, 1:]))

    def test_output_writes_the_programs_files(self):
        self.cli(PLATE, "-m", PLATE_MODEL, "-o", "cli")
        thermal.solve(PLATE, PLATE_MODEL, output=self.path("py"))
        for suffix in [".vtu", "_heat.csv"]:
            with open(self.path("cli" + suffix), "rb") as a, open(self.path("py" + suffix), "rb") as b:
                self.assertEqual(a.read(), b.read(), suffix)

    def test_a_transient_has_its_times_and_fields(self):
        path = write_model(self.dir, "transient.txt", TRANSIENT_DICT)
        self.cli(PLATE, "-m", path, "-o", "tr", "--probe", ",".join(repr(c) for c in PROBES[0]))
        r = thermal.solve(PLATE, TRANSIENT_DICT, probes=PROBES[:1])
        self.assertTrue(r.transient)
        self.assertEqual(r.times.tolist(), [0.0, 10.0, 20.0])
        self.assertEqual(r.steps.tolist(), [0, 2, 4])
        self.assertEqual(r.temperature.shape, (3, len(r.points)))
        self.assertEqual(r.heat_flux.shape, (3, len(r.cells["triangle"]), 3))
        pvd = ET.parse(self.path("tr.pvd")).getroot()
        files = [(float(d.get("timestep")), d.get("file")) for d in pvd.iter("DataSet")]
        self.assertEqual([t for t, _ in files], r.times.tolist())
        for k, (_, name) in enumerate(files):
            vtu = meshio.read(self.path(name))
            self.assertTrue(same_bits(r.temperature[k], vtu.point_data["temperature"]), name)
            self.assertTrue(same_bits(r.heat_flux[k], vtu.cell_data["heat_flux"][0]), name)
        free = r.points[:, 0] > 0  # off the clamp, the initial field
        self.assertTrue(same_bits(r.temperature[0][free], 20 + 10 * r.points[free, 0]))
        _, rows = read_csv(self.path("tr_heat.csv"))
        self.assertTrue(same_bits(r.heat["time"], rows[:, 0]))
        self.assertTrue(same_bits(r.heat["stored"], rows[:, -2]))
        self.assertTrue(same_bits(r.probe(PROBES[:1], all_times=True)[:, 0], r.probes[:, 0]))
        _, probes = read_csv(self.path("tr_probes.csv"))
        self.assertTrue(same_bits(r.probes[:, 0], probes[:, 1]))


class Errors(Folder):
    def test_a_bad_key_names_the_line_and_the_fix(self):
        bad = {"dirichletGrps": "clamp", "dirichletVal": 80}
        with self.assertRaises(thermal.InputError) as caught:
            thermal.solve(PLATE, bad)
        e = caught.exception
        self.assertIsInstance(e, ValueError)
        self.assertEqual((e.file, e.line), ("<model dict>", 2))
        self.assertEqual(str(e), "<model dict>:2: unknown key 'dirichletVal'; did you mean 'dirichletVals'?")
        # the same model as a file: the program's message, word for word
        path = write_model(self.dir, "bad.txt", bad)
        run = self.cli(PLATE, "-m", path, status=1)
        with self.assertRaises(thermal.InputError) as from_file:
            thermal.solve(PLATE, path)
        self.assertEqual(run.stderr, "thermal: " + str(from_file.exception) + "\n")
        self.assertEqual((from_file.exception.file, from_file.exception.line), (path, 2))

    def test_a_bad_mesh_gives_the_programs_message(self):
        path = self.path("bad.msh")
        with open(path, "w") as f:
            f.write("$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$PhysicalNames\n1\n2 1 \"plate\"\n$EndPhysicalNames\n"
                    "$Nodes\n3\n1 0 0 0\n2 1 0 0\n3 0 1 0\n$EndNodes\n$Elements\n1\n1 2 2 1 1 1 2 9999\n"
                    "$EndElements\n")
        run = self.cli(path, "-m", PLATE_MODEL, status=1)
        for call in [lambda: thermal.read_mesh(path), lambda: thermal.solve(path, PLATE_MODEL)]:
            with self.assertRaises(thermal.InputError) as caught:
                call()
            self.assertEqual(run.stderr, "thermal: " + str(caught.exception) + "\n")
            self.assertEqual((caught.exception.file, caught.exception.line), (path, 16))

    def test_bad_input_raises_input_error_with_the_place(self):
        missing = self.path("missing.msh")
        cases = [  # (what, call, file, line, part of the message)
            ("a missing mesh", lambda: thermal.solve(missing, PLATE_DICT), missing, None, "missing.msh"),
            ("an unknown group", lambda: thermal.solve(PLATE, dict(PLATE_DICT, dirichletGrps="clamps")),
             "<model dict>", 2, "clamps"),
            ("a value that is no number", lambda: thermal.solve(PLATE, dict(PLATE_DICT, conductivity=[None])),
             "<model dict>", 9, "conductivity"),
            ("a model of another type", lambda: thermal.solve(PLATE, 16), None, None, "model"),
            ("an unknown solver", lambda: thermal.solve(PLATE, PLATE_DICT, solver="lu"), None, None, "lu"),
            ("a tolerance of zero", lambda: thermal.solve(PLATE, PLATE_DICT, rtol=0), None, None, "rtol"),
            ("no threads", lambda: thermal.solve(PLATE, PLATE_DICT, threads=0), None, None, "threads"),
            ("a probe outside the plate", lambda: thermal.solve(PLATE, PLATE_DICT, probes=[(5, 5, 0)]),
             PLATE, None, "(5, 5, 0)"),
            ("a point of probe() outside the plate", lambda: thermal.solve(PLATE, PLATE_DICT).probe([(5, 5, 0)]),
             PLATE, None, "(5, 5, 0)"),
            ("a probe of two coordinates", lambda: thermal.solve(PLATE, PLATE_DICT, probes=[(1, 2)]),
             None, None, "probes"),
        ]
        for what, call, file, line, text in cases:
            with self.subTest(what):
                with self.assertRaises(thermal.InputError) as caught:
                    call()
                self.assertEqual((caught.exception.file, caught.exception.line), (file, line))
                self.assertIn(text, str(caught.exception))

    def test_a_solve_that_does_not_converge_raises_solve_error_with_the_partial_result(self):
        # Thermal runaway (Bratu): a source lambda e^T with lambda = t on the plate held at 0 on its left
        # edge, k = 1; no steady state exists beyond lambda = 3.51 k / (2 * 0.2 m)^2 = 21.9, so Newton's
        # method fails near t = 22. The last converged step (not an output step) is kept.
        runaway = {"time": True, "dt": 1.0, "steps": 40, "outputEvery": 5, "dirichletGrps": "clamp",
                   "dirichletVals": 0, "sourceGrps": "plate", "sourceVals": "t*exp(T)", "conductivity": 1}
        path = write_model(self.dir, "runaway.txt", runaway)
        run = self.cli(PLATE, "-m", path, "-o", "runaway", status=3)
        with self.assertRaises(thermal.SolveError) as caught:
            thermal.solve(PLATE, runaway)
        e = caught.exception
        self.assertIsInstance(e, RuntimeError)
        self.assertEqual(run.stderr, "thermal: " + str(e) + "\n")
        self.assertIn("Newton's method stopped", str(e))
        partial = e.result
        failed = int(partial.steps[-1]) + 1
        self.assertTrue(20 <= failed <= 24, failed)
        self.assertEqual(partial.steps.tolist(), list(range(0, failed - 1, 5)) + [failed - 1])
        self.assertTrue(np.all(np.diff(partial.temperature.max(axis=1)) > 0))  # heating up to the end
        pvd = ET.parse(self.path("runaway.pvd")).getroot()
        files = [(float(d.get("timestep")), d.get("file")) for d in pvd.iter("DataSet")]
        self.assertEqual([t for t, _ in files], partial.times.tolist())
        last = meshio.read(self.path(files[-1][1]))
        self.assertTrue(same_bits(partial.temperature[-1], last.point_data["temperature"]))
        with self.assertRaises(thermal.SolveError) as steady:
            thermal.solve(PLATE, PLATE_DICT, rtol=1e-30)
        self.assertIsNone(steady.exception.result.temperature)

    def test_ctrl_c_stops_a_long_solve(self):
        endless = dict(TRANSIENT_DICT, steps=10**9, outputEvery=10**9)
        ways = {"interrupt_main": _thread.interrupt_main,  # Python's flag only: seen between steps
                "a real SIGINT": lambda: os.kill(os.getpid(), signal.SIGINT)}  # also inside a linear solve
        for way, interrupt in ways.items():
            with self.subTest(way):
                timer = threading.Timer(0.5, interrupt)
                timer.start()
                self.addCleanup(timer.cancel)
                try:
                    thermal.solve(PLATE, endless, threads=1)
                    self.fail("the solve was not interrupted")
                except KeyboardInterrupt as e:
                    # raised inside the solve (the timer could run: the GIL was free)
                    self.assertEqual(traceback.extract_tb(e.__traceback__)[-1].name, "solve")
                # and the next solve runs to its end
                self.assertEqual(thermal.solve(PLATE, PLATE_DICT).temperature.shape, (len(thermal.read_mesh(PLATE).points),))


class MeshAndMeshio(Folder):
    def test_read_mesh_gives_the_mesh_and_its_groups(self):
        m = thermal.read_mesh(PLATE)
        ref = meshio.read(PLATE)
        self.assertTrue(same_bits(m.points, ref.points))
        self.assertEqual(m.dim, 2)
        self.assertEqual(m.groups, {"clamp": (1, 1), "heater": (1, 2), "air": (1, 3), "plate": (2, 4)})
        self.assertTrue(np.array_equal(m.cells["triangle"], ref.cells_dict["triangle"]))
        self.assertEqual(set(m.cell_groups["triangle"].tolist()), {4})
        lines = ref.cells_dict["line"]
        self.assertTrue(np.array_equal(np.sort(m.boundary["line"], axis=0), np.sort(lines, axis=0)))
        self.assertEqual(sorted(m.boundary_groups["line"].tolist()),
                         sorted(ref.cell_data_dict["gmsh:physical"]["line"].tolist()))

    def test_to_meshio_is_written_and_read_back(self):
        r = thermal.solve(PLATE, TRANSIENT_DICT)
        for index in [0, -1]:
            with self.subTest(index=index):
                path = self.path(f"back{index}.vtu")
                r.to_meshio(index).write(path)
                back = meshio.read(path)
                self.assertTrue(same_bits(back.point_data["temperature"], r.temperature[index]))
                self.assertTrue(same_bits(back.cell_data["heat_flux"][0], r.heat_flux[index]))
                self.assertTrue(np.array_equal(back.cells_dict["triangle"], r.cells["triangle"]))
                self.assertTrue(np.array_equal(back.cell_data["region"][0], r.cell_groups["triangle"]))


class Example(Folder):
    def test_the_convection_sweep_runs_and_cools_with_h(self):
        script = os.path.join(EXAMPLES, "heated-plate", "convection_sweep.py")
        env = dict(os.environ, MPLBACKEND="Agg")
        run = subprocess.run([sys.executable, script, "--plot", self.path("sweep.png")], cwd=self.dir, env=env,
                             capture_output=True, text=True, timeout=600)
        self.assertEqual(run.returncode, 0, run.stderr)
        rows = [line.split() for line in run.stdout.splitlines() if line[:1].isdigit()]
        h = [float(a) for a, _ in rows]
        hottest = [float(b) for _, b in rows]
        self.assertEqual(h, sorted(h))
        self.assertEqual(hottest, sorted(hottest, reverse=True))  # more convection, a cooler plate
        at25 = thermal.solve(PLATE, PLATE_MODEL).temperature.max()
        self.assertAlmostEqual(hottest[h.index(25.0)], at25, places=4)
        self.assertGreater(os.path.getsize(self.path("sweep.png")), 10000)


if __name__ == "__main__":
    unittest.main()
