#!/usr/bin/env bash
# Runs `thermal --view` on the heated plate under a private Xvfb server: the
# window opens, the plate fills most of it in several jet colours, and
# Escape ends the program with status 0 after its result file is written.
# Usage: view_screenshot.sh THERMAL EXAMPLE_DIR [SHOT_DIR]
set -euo pipefail

thermal=$1
example=$2
work=$(mktemp -d)
shot_dir=${3:-$work}
# shellcheck source=../../scripts/xvfb_lib.sh
source "$(dirname "$0")/../../scripts/xvfb_lib.sh"

cd "$work"
cp "$example/plate.msh" "$example/model.txt" .
start_xvfb

without_leak_check "$thermal" --view plate.msh >run.out 2>run.err &
app_pid=$!
wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^finite element mesh$' | head -n1) ||
  fail "no window; thermal said: $(cat run.err)"
[[ -s plate.vtu ]] || fail "the result was not written before the window opened"
png="$shot_dir/thermal_view.png"
# The plate's picture: its bounding box of non-black pixels spans most of
# the window's width (the plate is twice as wide as high). The first frames
# may still be black on a loaded machine: look again for up to 10 s.
w=0
for _ in $(seq 100); do
  import -window "$wid" "$png"
  box=$(convert "$png" -fuzz 1% -trim -format '%w %h' info: 2>/dev/null || echo "0 0")
  read -r w h <<<"$box"
  (( w > 600 )) && break
  sleep 0.1
done
(( w > 600 )) || fail "the plate is $w pixels wide in an 800-pixel window ($png)"
colours=$(convert "$png" -format %c histogram:info:- | wc -l)
(( colours > 10 )) || fail "only $colours colours: no temperature field shown ($png)"
xdotool windowfocus --sync "$wid" key Escape
status=0
timeout 20 tail --pid="$app_pid" -f /dev/null || fail "thermal did not end after Escape"
wait "$app_pid" || status=$?
app_pid=
(( status == 0 )) || fail "thermal exited with status $status after Escape: $(cat run.err)"
echo "window $w x $h pixels, $colours colours: $png"
