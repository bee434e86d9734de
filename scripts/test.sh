#!/usr/bin/env bash
# Builds the project and runs every test.
# Usage: scripts/test.sh [--sanitize]
#   --sanitize  build into build-asan with AddressSanitizer and
#               UndefinedBehaviorSanitizer and run the suite there.
set -euo pipefail
cd "$(dirname "$0")/.."
# PETSc and Open MPI too: the suite runs the distributed back end under mpirun.
scripts/install-deps.sh --mpi

build=build
cmake_args=()
if [[ "${1:-}" == "--sanitize" ]]; then
  build=build-asan
  cmake_args+=(-DTHERMAL_SANITIZE=ON)
fi
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" "${cmake_args[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
