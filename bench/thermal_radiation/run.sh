#!/usr/bin/env bash
# Times the view factors of the 20k-face fin cavity (fins.geo): meshes it
# with gmsh into the benchmark cache once, builds the bench program in
# build-bench/ and runs it (one thread and all threads in the same run).
# Usage: bench/thermal_radiation/run.sh [H]   (mesh size, default 0.036)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cache=${THERMAL_BENCH_CACHE:-$HOME/.cache/thermal_solver_bench}
h=${1:-0.036}
mesh="$cache/radiation_fins_$h.msh"
mkdir -p "$cache"
if [ ! -f "$mesh" ]; then
  gmsh -3 -format msh41 -bin -setnumber h "$h" "$here/fins.geo" -o "$mesh" > /dev/null
fi
cmake -S "$root" -B "$root/build-bench" > /dev/null
cmake --build "$root/build-bench" -j "$(nproc)" --target thermal_radiation_bench > /dev/null
OMP_WAIT_POLICY=passive "$root/build-bench/bench/thermal_radiation/thermal_radiation_bench" "$mesh" cavity
