#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine.
# Usage: scripts/install-deps.sh [--bench] [--fuzz] [--mpi]
#   --bench  Eigen, hypre and GNU time for bench/, and the peers it runs beside
#            thermal: GetDP, FreeFEM, DOLFINx and the gmsh Python module
#   --fuzz   clang with the libFuzzer runtime of the same version
#   --mpi    PETSc and Open MPI for the parallel back end of thermal; SciPy and
#            VTK for its tests (points matched, the .pvtu read as ParaView does)
# Uses sudo when not root; does nothing when every package is present.
set -euo pipefail

# Build: compiler, CMake, GoogleTest, OpenGL/GLUT for the viewer, CLI11 and
# muParser (found through pkg-config) for thermal. Tests: gmsh makes and reads meshes, meshio and
# numpy read result files back, Xvfb, xdotool, x11-utils (xwininfo) and
# ImageMagick (import, convert) drive and check the viewer window, valgrind
# runs the memcheck test.
packages=(
  cmake g++ make pkg-config
  libgtest-dev
  freeglut3-dev libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri
  libcli11-dev libmuparser-dev
  gmsh python3-meshio python3-numpy
  xvfb x11-utils xdotool imagemagick
  valgrind
)

apt_updated=false
apt_update() {
  if ! $apt_updated; then
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    apt_updated=true
  fi
}

sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi

# The major version of the clang the default "clang" package stands for:
# the installed one, else the candidate of the package lists.
clang_major() {
  local deps
  deps=$(dpkg-query -W -f='${Status} ${Depends}' clang 2>/dev/null || true)
  if [[ "$deps" != "install ok installed"* ]]; then
    apt_update
    deps=$(apt-cache depends clang 2>/dev/null || true)
  fi
  grep -o 'clang-[0-9]\+' <<<"$deps" | head -n1 | cut -d- -f2
}

# The libFuzzer and sanitizer runtimes of clang version $1: their own
# package from LLVM 14 on, part of libclang-common before.
clang_runtime() {
  local status
  status=$(dpkg-query -W -f='${Status}' "libclang-rt-$1-dev" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || apt_update
  if apt-cache show "libclang-rt-$1-dev" >/dev/null 2>&1; then
    echo "libclang-rt-$1-dev"
  else
    echo "libclang-common-$1-dev"
  fi
}

for arg in "$@"; do
  case "$arg" in
    --bench) packages+=(libeigen3-dev libhypre-dev mpi-default-dev time
                        getdp freefem++ libfreefem++ python3-dolfinx python3-gmsh) ;;
    --fuzz)
      version=$(clang_major)
      [[ -n "$version" ]] || { echo "install-deps.sh: no clang package found" >&2; exit 1; }
      packages+=(clang "clang-$version" "$(clang_runtime "$version")")
      ;;
    --mpi) packages+=(petsc-dev openmpi-bin libopenmpi-dev pkg-config python3-scipy python3-vtk9) ;;
    *) echo "install-deps.sh: unknown option '$arg'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "install-deps.sh: installing ${missing[*]}" >&2
apt_update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
