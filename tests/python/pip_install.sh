#!/usr/bin/env bash
# pip install of the Python module as a user does it, offline, from a copy of
# the source tree (as a clone has it), into a fresh venv that sees Debian's
# packages; then the module's tests on the installed package.
# Usage: pip_install.sh SOURCE_DIR WORK_DIR THERMAL_EXE
set -euo pipefail
src=$1 work=$2 exe=$3
rm -rf "$work"
mkdir -p "$work/src"
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # the tracked files and new ones that are not ignored
  (cd "$src" && git ls-files -z -co --exclude-standard) | (cd "$src" && xargs -0 cp --parents -t "$work/src")
else
  tar -C "$src" --exclude='./build*' --exclude=./_skbuild -cf - . | tar -C "$work/src" -xf -
fi
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
start=$(date +%s%N)
"$work/venv/bin/pip" install --no-build-isolation --no-index --quiet "$work/src"
echo "pip install: $((($(date +%s%N) - start) / 1000000)) ms"
cd "$work"
THERMAL_INSTALLED="$work/venv" THERMAL_EXE="$exe" THERMAL_EXAMPLES="$src/examples" PYTHONDONTWRITEBYTECODE=1 \
  "$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$src/tests/python"
