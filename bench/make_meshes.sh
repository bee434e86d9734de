#!/usr/bin/env bash
# Makes the benchmark meshes with gmsh and caches them outside the repository.
# Usage: bench/make_meshes.sh [--force] [CASE...]   (default: every case)
# Cache: $THERMAL_BENCH_CACHE, default ~/.cache/thermal_solver_bench.
#
# Each case NAME gets a directory with the mesh and two parameter files:
#   NAME/mesh.msh               Gmsh MSH 2.2 ASCII
#   NAME/steady/model.txt       fixed temperatures on x = 0 and x = 1, flux on y = 0
#   NAME/transient/model.txt    the same conditions, 3 implicit steps
# A case is remade only when its gmsh command line changed (or with --force).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cache=${THERMAL_BENCH_CACHE:-$HOME/.cache/thermal_solver_bench}
force=0
only=()
for arg in "$@"; do
  case "$arg" in
    --force) force=1 ;;
    -*) echo "make_meshes.sh: unknown option '$arg'" >&2; exit 2 ;;
    *) only+=("$arg") ;;
  esac
done
mkdir -p "$cache"

# name  geo  dimension  order  h   (about: nodes)
cases=(
  "square_tri3         square.geo 2 1 0.0011"   # 1M nodes
  "square_tri3_4x      square.geo 2 1 0.00055"  # 4M nodes (growth target)
  "square_tri3_quarter square.geo 2 1 0.0022"   # 250k nodes
  "cube_tet4           cube.geo   3 1 0.01366"  # 300k nodes
  "cube_tet4_quarter   cube.geo   3 1 0.0223"   # 75k nodes
  "cube_tet10          cube.geo   3 2 0.02826"  # 300k nodes
  "cube_tet10_quarter  cube.geo   3 2 0.04486"  # 75k nodes
  "cube_tet10_1m       cube.geo   3 2 0.0190"   # 1M nodes (the scaling runs of many processes)
  "cube_hex8           cube_hex.geo   3 1 0.01"  # 1.03M nodes (transfinite, 100^3 cells)
  "cube_prism6         cube_prism.geo 3 1 0.01"  # 1.03M nodes (100 layers of 20000 triangles)
)

write_model() {  # dir time steps
  mkdir -p "$1"
  cat > "$1/model.txt" <<MODEL
# benchmark case: fixed temperatures on x = 0 and x = 1, heat flux on y = 0
time = $2
dt = 0.01
steps = $3
E = 1.0
mu = 0.3
alpha = 1.0
T = 0.0
dirichletGrps = 1 2
dirichletVals = 0.0 1.0
heatFluxGrps = 3
heatFluxVals = 1.0
MODEL
}

for line in "${cases[@]}"; do
  read -r name geo dim order h <<<"$line"
  if [[ ${#only[@]} -gt 0 && " ${only[*]} " != *" $name "* ]]; then continue; fi
  dir=$cache/$name
  cmd="gmsh -$dim -order $order -nt 1 -format msh22 -setnumber h $h $here/$geo"
  stamp="$cmd $(md5sum < "$here/$geo" | cut -c1-32)"
  if [[ $force -eq 0 && -f $dir/mesh.msh && -f $dir/stamp && "$(cat "$dir/stamp")" == "$stamp" ]]; then
    echo "make_meshes.sh: $name is up to date"
  else
    mkdir -p "$dir"
    rm -f "$dir/stamp"
    echo "make_meshes.sh: meshing $name (h = $h, order $order)"
    $cmd -o "$dir/mesh.tmp.msh" > "$dir/gmsh.log" 2>&1 \
      || { echo "make_meshes.sh: gmsh failed, see $dir/gmsh.log" >&2; exit 1; }
    mv "$dir/mesh.tmp.msh" "$dir/mesh.msh"
    echo "$stamp" > "$dir/stamp"
  fi
  write_model "$dir/steady" false 1
  write_model "$dir/transient" true 3
  nodes=$(sed -n '/^\$Nodes/{n;p;q}' "$dir/mesh.msh")
  echo "make_meshes.sh: $name: $nodes nodes, $(du -h "$dir/mesh.msh" | cut -f1)"
done
