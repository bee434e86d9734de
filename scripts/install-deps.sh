#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine.
# Usage: scripts/install-deps.sh [--bench] [--fuzz]
# Uses sudo when not root; does nothing when every package is present.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libgtest-dev googletest
  freeglut3-dev libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri
  gmsh xvfb x11-apps imagemagick xdotool
  valgrind
)
for arg in "$@"; do
  case "$arg" in
    --bench) packages+=(libeigen3-dev libhypre-dev mpi-default-dev time) ;;
    --fuzz) packages+=(clang libclang-rt-14-dev) ;;
    *) echo "install-deps.sh: unknown option '$arg'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
echo "install-deps.sh: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
