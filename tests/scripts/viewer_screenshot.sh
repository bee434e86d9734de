#!/usr/bin/env bash
# Runs thermal_view under a private Xvfb server and checks its window.
# Triangles (a square with a temperature rising from 0 on the left edge to
# 100 on the right): title and size, the picture fitted to the window (its
# position and size, most of the window filled), jet colours, the keys and a
# mouse drag moving the picture, Escape ending with status 0, and the same
# standard output as thermal_solver. Quadrilaterals: a white wireframe over
# the same square. Failed runs: no window, the same status
# and messages as thermal_solver.
# Usage: viewer_screenshot.sh THERMAL_VIEW THERMAL_SOLVER MESH_DIR [SHOT_DIR]
set -euo pipefail

view_exe=$1
solver_exe=$2
mesh_dir=$3
work=$(mktemp -d)
shot_dir=${4:-$work}
wid=
shot=0
# shellcheck source=xvfb_lib.sh
source "$(dirname "$0")/xvfb_lib.sh"

# Starts thermal_view on MESH after thermal_solver and waits for its window.
start_view() {
  "$solver_exe" "$1" >solver.out 2>solver.err || fail "thermal_solver $1 failed: $(cat solver.err)"
  without_leak_check "$view_exe" "$1" >view.out 2>view.err &
  app_pid=$!
  wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^finite element mesh$' | head -n1) ||
    fail "no window 'finite element mesh' for $1; thermal_view said: $(cat view.err)"
  [[ "$(xwininfo -id "$wid" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}')" == 800x800 ]] ||
    fail "window is not 800x800"
}

# Sends Escape: the process ends with status 0, its output that of thermal_solver.
stop_view() {
  local status=0
  xdotool windowfocus --sync "$wid" key Escape
  timeout 20 tail --pid="$app_pid" -f /dev/null || fail "thermal_view did not end after Escape"
  wait "$app_pid" || status=$?
  app_pid=
  (( status == 0 )) || fail "thermal_view exited with status $status after Escape: $(tail -n5 view.err)"
  cmp -s solver.out view.out || fail "standard output differs from thermal_solver's"
}

# Takes a screenshot of the window into $png.
screenshot() {
  shot=$((shot + 1))
  png="$shot_dir/viewer_shot$shot.png"
  import -window "$wid" "$png"
}

# Waits until the box around the non-black part of the picture is W H X Y
# (size and offset), each within 3 pixels.
expect_box() {
  local want_w=$1 want_h=$2 want_x=$3 want_y=$4 box w h x y
  for _ in $(seq 50); do
    screenshot
    box=$(convert "$png" -format '%@' info:)
    IFS='x+' read -r w h x y <<<"$box"
    if (( w - want_w <= 3 && want_w - w <= 3 && h - want_h <= 3 && want_h - h <= 3 &&
          x - want_x <= 3 && want_x - x <= 3 && y - want_y <= 3 && want_y - y <= 3 )); then
      return 0
    fi
    sleep 0.1
  done
  fail "picture box is $box, expected ${want_w}x${want_h}+${want_x}+${want_y}"
}

# The picture of the last screenshot covers at least half of the 800 x 800
# window and spans at least 85% of it in its longer direction.
expect_fills_window() {
  local box w h x y
  box=$(convert "$png" -format '%@' info:)
  IFS='x+' read -r w h x y <<<"$box"
  (( 2 * w * h >= 800 * 800 )) || fail "picture box $box covers less than half the window"
  (( 100 * (w > h ? w : h) >= 85 * 800 )) || fail "picture box $box spans under 85% of the window"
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

# Colour "R,G,B" (0 to 255) of pixel (X, Y) of $png.
pixel() {
  local p="p{$1,$2}"
  convert "$png" -format "%[fx:round(255*$p.r)],%[fx:round(255*$p.g)],%[fx:round(255*$p.b)]" info:
}

cp "$mesh_dir/viewer_model.txt" "$work/model.txt"
cp "$mesh_dir/viewer_square.msh" "$mesh_dir/viewer_quads.msh" "$work/"
cd "$work"

start_xvfb

# The square of side 10 is fitted to the 640 x 480 box that the 800 x 800
# window shows: its height limits, scale 0.9 * 480 / 10 = 43.2, so it is
# 432 x 432 units, 540 x 720 pixels in the middle of the window.
start_view viewer_square.msh
expect_box 540 720 130 40
expect_fills_window
for colour in "dark blue:0 0 128" "cyan:0 255 255" "light green:128 255 128" "yellow:255 255 0" \
              "red:255 0 0"; do
  n=$(count_near ${colour#*:})
  (( n >= 1000 )) || fail "only $n pixels near ${colour%%:*} in $png"
done
left=$(pixel 140 400)
right=$(pixel 660 400)
[[ "$left" =~ ^0,0,1[0-9][0-9]$ ]] || fail "left edge is $left, not dark blue"
[[ "$right" == 255,0,0 ]] || fail "right edge is $right, not red"

# Ten "x" take the scale to 33.2, upper-case keys do nothing, four Left
# arrows shift by 20 units, a drag of 40 pixels to the right shifts by -40
# units: the picture is 332 x 332 units, 415 x 553 pixels, its centre 25
# pixels left of the middle.
xdotool windowfocus --sync "$wid"
xdotool key --delay 5 x x x x x x x x x x X Z A Left Left Left Left
xdotool mousemove --window "$wid" 400 400 mousedown 1 mousemove --window "$wid" 420 410 \
  mousemove --window "$wid" 440 400 mouseup 1
expect_box 415 553 167 123
stop_view

# Quadrilaterals are drawn as a wireframe in the default white.
start_view viewer_quads.msh
expect_box 540 720 130 40
white=$(count_near 255 255 255)
black=$(count_near 0 0 0)
(( white >= 2000 )) || fail "only $white white pixels in the quadrilateral wireframe $png"
(( white + black == 800 * 800 )) || fail "the quadrilateral wireframe $png is not white on black"
# Inside the cell [-2.5, 0] x [0, 2.5], pixels 265 to 400 by 220 to 400.
[[ "$(pixel 332 310)" == 0,0,0 ]] || fail "the quadrilateral wireframe $png is filled"
stop_view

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
