#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine.
# Usage: scripts/install-deps.sh [--bench] [--fuzz] [--mpi]
#   --bench  Eigen, hypre and GNU time for bench/, and the peers it runs beside
#            thermal: GetDP, FreeFEM, DOLFINx and the gmsh Python module
#   --fuzz   clang with the libFuzzer runtime of the same version
#   --mpi    PETSc and Open MPI for the parallel back end of thermal; SciPy and
#            VTK for its tests (points matched, the .pvtu read as ParaView does;
#            where python3-paraview is installed its pvpython reads it, and
#            python3-vtk9, which would remove it, is left out)
# Uses sudo when not root; does nothing when every package is present.
# Never removes a package: each missing one is first installed in a dry run
# (apt-get -s), and one whose install would remove an installed package is
# left out with a line saying so (a package of the build and test list stops
# the script, status 1, before anything is installed).
set -euo pipefail

# Build: compiler, CMake, GoogleTest, OpenGL/GLUT for the viewer, CLI11 and
# muParser (found through pkg-config) for thermal. Tests: gmsh makes and reads meshes (its Python
# module gives the element kinds' node orders and functions), meshio and numpy read result files back, Xvfb, xdotool, x11-utils (xwininfo) and
# ImageMagick (import, convert) drive and check the viewer window, valgrind
# runs the memcheck test. The Python module: pybind11 and the Python headers
# build it, scikit-build, venv and pip install it, pytest tests it and
# matplotlib draws its example's plot.
required=(
  cmake g++ make pkg-config
  libgtest-dev
  freeglut3-dev libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri
  libcli11-dev libmuparser-dev
  gmsh python3-gmsh python3-meshio python3-numpy
  xvfb x11-utils xdotool imagemagick
  valgrind
  pybind11-dev python3-pybind11 python3-dev python3-skbuild python3-venv python3-pip python3-pytest
  python3-matplotlib
)

optional=()

apt_updated=false
apt_update() {
  if ! $apt_updated; then
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    apt_updated=true
  fi
}

is_installed() {
  [[ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)" == "install ok installed" ]]
}

# The installed packages a dry run of installing "$@" would remove (apt's
# "Remv NAME [VERSION]" lines), one a line; when apt cannot plan the install
# at all, its first error line and status 1.
removed_by_installing() {
  local plan
  plan=$(LC_ALL=C apt-get -s -qq install --no-install-recommends "$@" 2>&1) || {
    grep -m1 '^E:' <<<"$plan" || true
    return 1
  }
  awk '$1 == "Remv" { print $2 }' <<<"$plan"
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
    --bench) optional+=(libeigen3-dev libhypre-dev mpi-default-dev time
                        getdp freefem++ libfreefem++ python3-dolfinx python3-gmsh) ;;
    --fuzz)
      version=$(clang_major)
      [[ -n "$version" ]] || { echo "install-deps.sh: no clang package found" >&2; exit 1; }
      optional+=(clang "clang-$version" "$(clang_runtime "$version")")
      ;;
    --mpi)
      optional+=(petsc-dev openmpi-bin libopenmpi-dev python3-scipy)
      # python3-paraview conflicts with python3-vtk9; its pvpython reads the .pvtu.
      if is_installed python3-paraview; then
        echo "install-deps.sh: python3-paraview is installed: not installing python3-vtk9 (it would remove it)" >&2
      else
        optional+=(python3-vtk9)
      fi
      ;;
    *) echo "install-deps.sh: unknown option '$arg'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${required[@]}" "${optional[@]}"; do
  is_installed "$p" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

# Leave out each package whose install would remove one (stop if it is one
# of the required list), then check the rest together.
apt_update
install=()
for p in "${missing[@]}"; do
  if ! removed=$(removed_by_installing "$p"); then
    reason="apt cannot install it (${removed:-no reason given})"
  elif [[ -n "$removed" ]]; then
    reason="installing it would remove ${removed//$'\n'/ }"
  else
    install+=("$p")
    continue
  fi
  if [[ " ${required[*]} " == *" $p "* ]]; then
    echo "install-deps.sh: $p: $reason; nothing installed" >&2
    exit 1
  fi
  echo "install-deps.sh: skipping $p: $reason" >&2
done
[[ ${#install[@]} -eq 0 ]] && exit 0
removed=$(removed_by_installing "${install[@]}") || {
  echo "install-deps.sh: apt cannot install ${install[*]} together ($removed); nothing installed" >&2
  exit 1
}
if [[ -n "$removed" ]]; then
  echo "install-deps.sh: installing ${install[*]} together would remove ${removed//$'\n'/ }; nothing installed" >&2
  exit 1
fi

echo "install-deps.sh: installing ${install[*]}" >&2
apt_update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${install[@]}" >/dev/null
