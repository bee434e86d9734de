#!/usr/bin/env bash
# One command for the whole benchmark: builds with -DTHERMAL_BENCH=ON into
# build-bench, makes the meshes if missing, runs every classic case
# (thermal_solver against its references) and then thermal beside its peers
# (bench/thermal_run.sh: GetDP, DOLFINx, FreeFEM, BoomerAMG-PCG), and prints
# the tables with the ratios of the targets (kept in build-bench/bench-results.md
# and build-peers/thermal-results.md).
# Usage: bench/run.sh [--quick] [--fast] [--thermal-only | --classic-only] [CASE...]
#   --quick         classic: one whole-program run per case instead of three,
#                   steady only (a run on these meshes makes the full 10000
#                   passes: minutes); thermal: each run once, not best of 3
#   --fast          thermal part: skip the slow peers (GetDP, DOLFINx, FreeFEM)
#   --thermal-only  only thermal and its peers
#   --classic-only  only the classic cases
#   CASE            names of cases to run (default: each part's own list)
# Environment: THERMAL_BENCH_CACHE (mesh cache), BENCH_RUNS (classic repeats, 5),
# and those of bench/thermal_run.sh (BENCH_THREADS, THERMAL_RUNS, ...).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache=${THERMAL_BENCH_CACHE:-$HOME/.cache/thermal_solver_bench}
runs=${BENCH_RUNS:-5}
whole=3
quick=()
peer_options=()
classic=1 thermal=1
cases=()
for arg in "$@"; do
  case "$arg" in
    --quick) whole=1; quick=(--steady-only); export THERMAL_RUNS=${THERMAL_RUNS:-1} ;;
    --fast) peer_options+=(--fast) ;;
    --thermal-only) classic=0 ;;
    --classic-only) thermal=0 ;;
    -*) echo "run.sh: unknown option '$arg'" >&2; exit 2 ;;
    *) cases+=("$arg") ;;
  esac
done

build=$root/build-bench
cmake -S "$root" -B "$build" -DTHERMAL_BENCH=ON -DTHERMAL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target thermal_bench thermal_solver thermal >/dev/null

if [[ $classic -eq 1 ]]; then
  classic_cases=("${cases[@]}")
  if [[ ${#classic_cases[@]} -eq 0 ]]; then
    classic_cases=(square_tri3_quarter square_tri3 cube_tet4_quarter cube_tet4
                   cube_tet10_quarter cube_tet10)
  fi
  THERMAL_BENCH_CACHE=$cache "$root/bench/make_meshes.sh" "${classic_cases[@]}"
  tsv=$build/bench-results.tsv
  : > "$tsv"
  for name in "${classic_cases[@]}"; do
    echo "run.sh: $name" >&2
    "$build/bench/thermal_bench" "$cache/$name" --runs "$runs" --whole "$whole" \
      --solver "$build/thermal_solver" --tsv "$tsv" "${quick[@]}" >&2
  done
  "$build/bench/thermal_bench" --table "$tsv" | tee "$build/bench-results.md"
fi

if [[ $thermal -eq 1 ]]; then
  THERMAL_BENCH_CACHE=$cache THERMAL=$build/thermal/app/thermal \
    "$root/bench/thermal_run.sh" "${peer_options[@]}" "${cases[@]}"
fi
