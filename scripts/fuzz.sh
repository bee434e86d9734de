#!/usr/bin/env bash
# Builds the libFuzzer targets of the mesh reader and the "model.txt" reader
# with clang and runs both at once, each for SECONDS (default 60).
# Usage: scripts/fuzz.sh [SECONDS]
# Corpora grow in build-fuzz/corpus/<target>; crashes land in
# build-fuzz/<target>-crash-*; logs in build-fuzz/<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --fuzz
seconds=${1:-60}
build=build-fuzz
CXX=clang++ cmake -S . -B "$build" -DTHERMAL_FUZZ=ON -DTHERMAL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 2 --target mesh_fuzz model_fuzz

pids=()
for target in mesh model; do
  mkdir -p "$build/corpus/$target"
  "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -dict="fuzz/$target.dict" -artifact_prefix="$build/${target}_fuzz-" \
    "$build/corpus/$target" "tests/fuzz_corpus/$target" >"$build/$target.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
for target in mesh model; do
  echo "== ${target}_fuzz"
  grep -E '^#[0-9]+' "$build/$target.log" | tail -n 1
  grep -E 'ERROR|SUMMARY|Test unit written' "$build/$target.log" || true
done
exit "$status"
