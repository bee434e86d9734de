#!/usr/bin/env bash
# Read+partition and whole-run times of thermal --backend petsc on one mesh
# at 1, 2, 4 and 8 ranks (one thread each), with the mesh read in shares
# (the default for MSH 4.1) and split along the Hilbert curve (the default),
# read in shares and split by PT-Scotch (--partition scotch), and read on
# rank 0 (--root-read); the peak memory of rank 0 against the mean of the
# other ranks, the solver's iterations, the halo nodes of the split and the
# phases after the input summed (model to write: the parallel phases);
# then the serial run on 8 threads and 2 ranks x 4 threads for the targets.
# Usage: bench/parallel_read.sh BUILD MESH MODEL [RANKS...]
# Prints one table row per run (times in seconds, memory in MiB).
set -euo pipefail
build=$1 mesh=$2 model=$3
shift 3
ranks=("$@")
[[ ${#ranks[@]} -gt 0 ]] || ranks=(1 2 4 8)
thermal=$build/thermal/app/thermal
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mpi=(mpirun --oversubscribe)
[[ $(id -u) -eq 0 ]] && mpi+=(--allow-run-as-root)
export HWLOC_COMPONENTS=-gl OMP_WAIT_POLICY=passive

phase() {  # log name: the seconds of a phase in the "time:" line
  sed -n "s/.*[:,] $2 \([0-9.]*\) s.*/\1/p" "$1" | head -1
}

after_input() {  # log: the phases after the input (model to write), summed
  local sum=0 name value
  for name in model set-up assemble "preconditioner set-up" "multigrid set-up" solve write; do
    value=$(phase "$1" "$name")
    sum=$(awk -v a="$sum" -v b="${value:-0}" 'BEGIN{printf "%.2f", a+b}')
  done
  echo "$sum"
}

row() {  # label log wall
  local log=$2 read part dist mem0 memo its halo after
  read=$(phase "$log" read); part=$(phase "$log" partition); dist=$(phase "$log" distribute)
  after=$(after_input "$log")
  its=$(sed -n 's/.*solve: \([0-9]*\) iterations.*/\1/p' "$log" | head -1)
  halo=$(sed -n 's/.* \([0-9]*\) halo nodes.*/\1/p' "$log" | head -1)
  mem0=$(sed -n 's/.*rank 0 \([0-9.]*\) MiB against \([0-9.]*\) MiB.*/\1/p' "$log")
  memo=$(sed -n 's/.*rank 0 \([0-9.]*\) MiB against \([0-9.]*\) MiB.*/\2/p' "$log")
  printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$1" "${read:--}" "${part:--}" "${dist:--}" \
    "$(awk -v a="${read:-0}" -v b="${part:-0}" -v c="${dist:-0}" 'BEGIN{printf "%.2f", a+b+c}')" "$3" \
    "${mem0:--}" "${memo:--}" "${its:--}" "${halo:--}" "$after"
}

echo "| run | read | partition | distribute | input total | whole run (wall) | rank 0 MiB | others MiB | iterations | halo nodes | after input |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
for np in "${ranks[@]}"; do
  for mode in shares scotch root; do
    extra=()
    [[ $mode == scotch ]] && extra=(--partition scotch)
    [[ $mode == root ]] && extra=(--root-read)
    log=$work/$np-$mode.log
    start=$(date +%s.%N)
    "${mpi[@]}" -np "$np" "$thermal" --backend petsc "${extra[@]}" -t 1 -v 3 -m "$model" -o "$work/r" "$mesh" >"$log" 2>&1
    wall=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN{printf "%.2f", e-s}')
    row "$np x 1, $mode" "$log" "$wall"
  done
done
log=$work/hybrid.log
start=$(date +%s.%N)
"${mpi[@]}" -np 2 --map-by slot:PE=4 "$thermal" --backend petsc -t 4 -v 3 -m "$model" -o "$work/r" "$mesh" >"$log" 2>&1
row "2 x 4, shares" "$log" "$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN{printf "%.2f", e-s}')"
start=$(date +%s.%N)
"${mpi[@]}" -np 2 --map-by slot:PE=4 "$thermal" --backend petsc --partition scotch -t 4 -v 3 -m "$model" -o "$work/r" "$mesh" >"$log" 2>&1
row "2 x 4, scotch" "$log" "$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN{printf "%.2f", e-s}')"
log=$work/serial.log
start=$(date +%s.%N)
"$thermal" -t 8 -v 3 -m "$model" -o "$work/r" "$mesh" >"$log" 2>&1
wall=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN{printf "%.2f", e-s}')
printf '| serial, 8 threads | %s | - | - | %s | %s | - | - | %s | - | %s |\n' "$(phase "$log" read)" "$(phase "$log" read)" "$wall" \
  "$(sed -n 's/.*solve: \([0-9]*\) iterations.*/\1/p' "$log" | head -1)" "$(after_input "$log")"
