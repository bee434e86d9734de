#!/usr/bin/env bash
# Builds the libFuzzer targets of the mesh and "model.txt" readers, those of
# thermal_solver and those of thermal, with clang and runs all four at once,
# each for SECONDS (default 60).
# Usage: scripts/fuzz.sh [SECONDS]
# Corpora grow in build-fuzz/corpus/<target>; crashes land in
# build-fuzz/<target>-crash-*; logs in build-fuzz/<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --fuzz
seconds=${1:-60}
build=build-fuzz
CXX=clang++ cmake -S . -B "$build" -DTHERMAL_FUZZ=ON -DTHERMAL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target mesh_fuzz model_fuzz thermal_mesh_fuzz thermal_model_fuzz

pids=()
# target, its binary, its dictionary
targets=(
  "mesh fuzz/mesh_fuzz fuzz/mesh.dict"
  "model fuzz/model_fuzz fuzz/model.dict"
  "thermal_mesh fuzz/thermal/thermal_mesh_fuzz fuzz/thermal/mesh.dict"
  "thermal_model fuzz/thermal/thermal_model_fuzz fuzz/thermal/model.dict"
)
for line in "${targets[@]}"; do
  read -r target binary dict <<<"$line"
  mkdir -p "$build/corpus/$target"
  "$build/$binary" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -dict="$dict" -artifact_prefix="$build/${target}_fuzz-" \
    "$build/corpus/$target" "tests/fuzz_corpus/$target" >"$build/$target.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
for line in "${targets[@]}"; do
  read -r target _ <<<"$line"
  echo "== ${target}_fuzz"
  grep -E '^#[0-9]+' "$build/$target.log" | tail -n 1
  grep -E 'ERROR|SUMMARY|Test unit written' "$build/$target.log" || true
done
exit "$status"
