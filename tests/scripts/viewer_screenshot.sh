#!/usr/bin/env bash
# Runs thermal_view under a private Xvfb server on a square of triangles with
# a temperature rising from 0 on the left edge to 100 on the right, and
# checks the window: title, picture position and size, jet colours, the
# keys and the mouse drag moving the picture, Escape ending with status 0,
# and the same standard output as thermal_solver.
# Usage: viewer_screenshot.sh THERMAL_VIEW THERMAL_SOLVER MESH_DIR [SHOT_DIR]
set -euo pipefail

view_exe=$1
solver_exe=$2
mesh_dir=$3
work=$(mktemp -d)
shot_dir=${4:-$work}
xvfb_pid=
view_pid=

cleanup() {
  [[ -n "$view_pid" ]] && kill "$view_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cp "$mesh_dir/viewer_model.txt" "$work/model.txt"
cp "$mesh_dir/viewer_square.msh" "$work/square.msh"
cd "$work"

# Xvfb picks a free display itself and writes its number once it is ready.
Xvfb -displayfd 3 -screen 0 1024x1024x24 -nolisten tcp 3>display.txt >xvfb.log 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [[ -s display.txt ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat xvfb.log)"
  sleep 0.1
done
[[ -s display.txt ]] || fail "Xvfb gave no display"
export DISPLAY=:$(head -n1 display.txt)

"$solver_exe" square.msh >solver.out 2>solver.err || fail "thermal_solver failed: $(cat solver.err)"

# In a sanitizer build the leak check would report the GL driver's own
# allocations (a module loaded and unloaded at run time) when Escape exits.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  "$view_exe" square.msh >view.out 2>view.err &
view_pid=$!

wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^finite element mesh$' | head -n1) ||
  fail "no window 'finite element mesh'; thermal_view said: $(cat view.err)"
[[ "$(xwininfo -id "$wid" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}')" == 800x800 ]] ||
  fail "window is not 800x800"

shot=0
# Takes a screenshot of the window into $png.
screenshot() {
  shot=$((shot + 1))
  png="$shot_dir/viewer_shot$shot.png"
  import -window "$wid" "$png"
}

# Bounding box "WxH+X+Y" of the non-black part of $png.
picture_box() { convert "$png" -format '%@' info:; }

# Waits until the picture's box is W H X Y, each within 3 pixels.
expect_box() {
  local want_w=$1 want_h=$2 want_x=$3 want_y=$4 box w h x y
  for _ in $(seq 50); do
    screenshot
    box=$(picture_box)
    IFS='x+' read -r w h x y <<<"$box"
    if (( ${w#-} - want_w <= 3 && want_w - w <= 3 && h - want_h <= 3 && want_h - h <= 3 &&
          x - want_x <= 3 && want_x - x <= 3 && y - want_y <= 3 && want_y - y <= 3 )); then
      return 0
    fi
    sleep 0.1
  done
  fail "picture box is $box, expected ${want_w}x${want_h}+${want_x}+${want_y}"
}

# Pixels of $png whose colour lies within 40 of (R, G, B) on every channel.
count_near() {
  convert "$png" -format %c histogram:info:- |
    awk -v R="$1" -v G="$2" -v B="$3" '
      function near(a, b) { return a - b <= 40 && b - a <= 40 }
      { n = $1; sub(":", "", n)
        c = $0; sub(/^[^(]*\(/, "", c); sub(/\).*/, "", c); split(c, v, ",")
        if (near(v[1], R) && near(v[2], G) && near(v[3], B)) total += n }
      END { print total + 0 }'
}

pixel() { convert "$png" -format "%[pixel:p{$1,$2}]" info:; }

# The square of side 10 at scale 20 is 200 x 200 units of the 640 x 480 box:
# 250 x 333 pixels in the middle of the 800 x 800 window.
expect_box 250 333 275 233
for colour in "dark blue:0 0 128" "cyan:0 255 255" "light green:128 255 128" "yellow:255 255 0" \
              "red:255 0 0"; do
  n=$(count_near ${colour#*:})
  (( n >= 1000 )) || fail "only $n pixels near ${colour%%:*} in $png"
done
left=$(pixel 285 400)
right=$(pixel 515 400)
[[ "$left" =~ ^srgb\(0,0,1[0-9][0-9]\)$ ]] || fail "left edge is $left, not dark blue"
[[ "$right" == "srgb(255,0,0)" ]] || fail "right edge is $right, not red"

# Ten "x" halve the scale, four Left arrows shift by 20 units, a drag of 40
# pixels to the right shifts by -40 units: the picture is 125 x 167 pixels
# with its centre 25 pixels left of the window's centre.
xdotool windowfocus --sync "$wid"
xdotool key --delay 5 x x x x x x x x x x X A Left Left Left Left
xdotool mousemove --window "$wid" 400 400 mousedown 1 mousemove --window "$wid" 420 410 \
  mousemove --window "$wid" 440 400 mouseup 1
expect_box 125 167 312 317

xdotool key Escape
status=0
timeout 20 tail --pid="$view_pid" -f /dev/null || fail "thermal_view did not end after Escape"
wait "$view_pid" || status=$?
view_pid=
(( status == 0 )) || fail "thermal_view exited with status $status after Escape: $(tail -n5 view.err)"
cmp -s solver.out view.out || fail "standard output differs from thermal_solver's"

# A failed run opens no window: the same status and messages as thermal_solver.
unset DISPLAY
for args in "" "missing.msh"; do
  solver_status=0
  view_status=0
  "$solver_exe" $args >solver.out 2>solver.err || solver_status=$?
  "$view_exe" $args >view.out 2>view.err || view_status=$?
  (( solver_status != 0 && view_status == solver_status )) ||
    fail "thermal_view '$args' exited with $view_status, thermal_solver with $solver_status"
  sed 's/thermal_solver/thermal_view/g' solver.err | cmp -s - view.err ||
    fail "thermal_view '$args' said '$(cat view.err)', thermal_solver '$(cat solver.err)'"
  cmp -s solver.out view.out || fail "thermal_view '$args' printed other output than thermal_solver"
done
echo "viewer window checks passed ($shot screenshots)"
