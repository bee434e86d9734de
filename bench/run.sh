#!/usr/bin/env bash
# One command for the whole benchmark: builds with -DTHERMAL_BENCH=ON into
# build-bench, makes the meshes if missing, runs every case and prints the
# tables (also kept in build-bench/bench-results.md).
# Usage: bench/run.sh [--quick] [CASE...]
#   --quick  one whole-program run per case instead of three, steady only
#            (a run on these meshes makes the full 10000 passes: minutes)
#   CASE     names of cases to run (default: all that make_meshes.sh makes)
# Environment: THERMAL_BENCH_CACHE (mesh cache), BENCH_RUNS (repeats, 5).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache=${THERMAL_BENCH_CACHE:-$HOME/.cache/thermal_solver_bench}
runs=${BENCH_RUNS:-5}
whole=3
quick=()
cases=()
for arg in "$@"; do
  case "$arg" in
    --quick) whole=1; quick=(--steady-only) ;;
    -*) echo "run.sh: unknown option '$arg'" >&2; exit 2 ;;
    *) cases+=("$arg") ;;
  esac
done
if [[ ${#cases[@]} -eq 0 ]]; then
  cases=(square_tri3_quarter square_tri3 cube_tet4_quarter cube_tet4
         cube_tet10_quarter cube_tet10)
fi

build=$root/build-bench
cmake -S "$root" -B "$build" -DTHERMAL_BENCH=ON -DTHERMAL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target thermal_bench thermal_solver >/dev/null

THERMAL_BENCH_CACHE=$cache "$root/bench/make_meshes.sh"

tsv=$build/bench-results.tsv
: > "$tsv"
for name in "${cases[@]}"; do
  echo "run.sh: $name" >&2
  "$build/bench/thermal_bench" "$cache/$name" --runs "$runs" --whole "$whole" \
    --solver "$build/thermal_solver" --tsv "$tsv" "${quick[@]}" >&2
done
"$build/bench/thermal_bench" --table "$tsv" | tee "$build/bench-results.md"
