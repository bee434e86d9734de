#!/usr/bin/env bash
# scripts/install-deps.sh against a fake apt-get, dpkg-query and sudo on
# PATH: it installs what is missing, never a package whose install would
# remove one, and touches nothing when all is there.
# Usage: install_deps_test.sh SCRIPT
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

# dpkg-query -W -f=... PKG: installed unless PKG is in $FAKE_MISSING.
cat >"$work/bin/dpkg-query" <<'EOF'
#!/usr/bin/env bash
p=${!#}
[[ " $FAKE_MISSING " == *" $p "* ]] && exit 1
printf 'install ok installed'
EOF
# apt-get: logs each call; a dry run (-s) prints "Remv VICTIM" for each
# "PKG=VICTIM" of $FAKE_REMOVES whose PKG is asked for ("A+B=VICTIM": when
# both are), and fails on the packages of $FAKE_UNKNOWN.
cat >"$work/bin/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "$*" >>"$FAKE_LOG"
[[ " $* " == *" -s "* ]] || exit 0
asked=" $* "
for p in $FAKE_UNKNOWN; do
  [[ "$asked" == *" $p "* ]] && { echo "E: Unable to locate package $p"; exit 100; }
done
for rule in $FAKE_REMOVES; do
  all=1
  wanted=${rule%%=*}
  for p in ${wanted//+/ }; do [[ "$asked" == *" $p "* ]] || all=0; done
  [[ $all -eq 1 ]] && echo "Remv ${rule#*=} [1.0]"
done
exit 0
EOF
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*

failures=0
# check NAME STATUS OPTIONS MISSING REMOVES UNKNOWN INSTALLED MESSAGE
#   INSTALLED: the packages of the real install, in order ("" when apt-get
#   must not be called at all, "-" when only dry runs may happen).
check() {
  local name=$1 want_status=$2 options=$3 installed=$7 words=$8 status=0 got
  : >"$work/log"
  FAKE_MISSING=$4 FAKE_REMOVES=$5 FAKE_UNKNOWN=$6 FAKE_LOG="$work/log" PATH="$work/bin:$PATH" \
    bash "$script" $options >"$work/out" 2>"$work/err" || status=$?
  got=$( (grep -v -E '(^| )-s |^update' "$work/log" || true) | sed -n "s/.*--no-install-recommends //p")
  local problem=
  [[ $status -eq $want_status ]] || problem+=" status $status, not $want_status;"
  if [[ -z "$installed" ]]; then
    [[ -s "$work/log" ]] && problem+=" apt-get was called: $(tr '\n' '|' <"$work/log");"
  elif [[ "$installed" == - ]]; then
    [[ -z "$got" ]] || problem+=" installed '$got';"
  else
    [[ "$got" == "$installed" ]] || problem+=" installed '$got', not '$installed';"
  fi
  [[ -z "$words" ]] || grep -qF -- "$words" "$work/err" || problem+=" no '$words' on stderr;"
  if [[ -n "$problem" ]]; then
    echo "FAIL $name:$problem" >&2
    sed 's/^/  stderr: /' "$work/err" >&2
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

check "nothing missing: no apt-get at all" 0 "--mpi" "" "" "" "" ""
check "missing ones installed" 0 "--mpi" "gmsh python3-scipy" "" "" "gmsh python3-scipy" ""
check "python3-paraview present: python3-vtk9 never asked for" 0 "--mpi" "python3-vtk9" "python3-vtk9=python3-paraview" "" "" \
  "not installing python3-vtk9"
check "optional package that removes one skipped, the rest installed" 0 "--mpi" "python3-paraview python3-vtk9 petsc-dev" \
  "python3-vtk9=python3-paraview" "" "petsc-dev" "skipping python3-vtk9: installing it would remove python3-paraview"
check "only package skipped: nothing installed" 0 "--mpi" "python3-paraview python3-vtk9" "python3-vtk9=python3-paraview" "" "-" \
  "skipping python3-vtk9"
check "required package that removes one: status 1, nothing installed" 1 "" "gmsh valgrind" "gmsh=libfoo1" "" "-" \
  "gmsh: installing it would remove libfoo1; nothing installed"
check "unknown optional package skipped" 0 "--bench" "getdp time" "" "getdp" "time" "skipping getdp: apt cannot install it (E: Unable to locate package getdp)"
check "packages that remove one together: status 1" 1 "--bench" "getdp time" "getdp+time=libbar2" "" "-" \
  "together would remove libbar2"

[[ $failures -eq 0 ]] || { echo "$failures case(s) failed" >&2; exit 1; }
