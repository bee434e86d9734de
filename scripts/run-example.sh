#!/usr/bin/env bash
# Builds thermal_solver and runs it on the example in examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build >/dev/null
cmake --build build -j "$jobs" --target thermal_solver
cd examples
../build/thermal_solver plate.msh
