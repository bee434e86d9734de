"""The heated plate's hottest temperature against the convection coefficient.

A parameter sweep with the Python module: the plate of model.txt solved for
a range of h on its air-cooled edges, the hottest temperature printed and
plotted.

    python3 convection_sweep.py [--plot convection_sweep.png]
"""
import argparse
import os

import matplotlib

matplotlib.use(os.environ.get("MPLBACKEND", "Agg"))
import matplotlib.pyplot as plt  # noqa: E402

import thermal  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

# model.txt as a dict: a clamp at 80 C, 2 kW/m^2 from the heater, air at 20 C
PLATE = {
    "dirichletGrps": "clamp", "dirichletVals": 80,
    "heatFluxGrps": "heater", "heatFluxVals": 2000,
    "convectionGrps": "air", "convectionVals": 25, "convectionTemps": 20,
    "conductivity": 16,
}

parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
parser.add_argument("--plot", default="convection_sweep.png", help="the figure's file")
args = parser.parse_args()

mesh = os.path.join(HERE, "plate.msh")
coefficients = [5, 10, 25, 50, 100, 200, 500]
hottest = []
print("h (W/(m^2 K))  hottest (C)")
for h in coefficients:
    result = thermal.solve(mesh, dict(PLATE, convectionVals=h))
    hottest.append(result.temperature.max())
    print(f"{h:<14g} {hottest[-1]:.6f}")

fig, ax = plt.subplots(figsize=(5, 3.5))
ax.semilogx(coefficients, hottest, "o-")
ax.set_xlabel("convection coefficient h (W/(m$^2$ K))")
ax.set_ylabel("hottest temperature (C)")
ax.set_title("Heated plate: 2 kW/m$^2$ in, clamp at 80 C, air at 20 C")
ax.grid(True, which="both", alpha=0.3)
fig.tight_layout()
fig.savefig(args.plot, dpi=100)
print("wrote", args.plot)
