#!/usr/bin/env bash
# Builds thermal and runs it on the heated plate in examples/heated-plate/:
# a fixed temperature, a heat flux and convection on a stainless steel
# plate. The result is examples/heated-plate/plate.vtu (open it in ParaView).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build >/dev/null
cmake --build build -j "$jobs" --target thermal
cd examples/heated-plate
../../build/thermal/app/thermal plate.msh
echo "result: examples/heated-plate/plate.vtu (open it in ParaView, or read it with meshio)"
