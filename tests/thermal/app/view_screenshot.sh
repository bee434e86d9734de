#!/usr/bin/env bash
# Runs `thermal --view` under a private Xvfb server on the heated plate (2-D)
# and on a block with a round hole (3-D, meshed here by gmsh) and checks the
# window: it opens once the result file is written; in every window size the
# picture is drawn to scale and fitted (the 2:1 plate and the block's 2:1
# front measure 2:1, the hole is as wide as high, half the block's height);
# the field shows in many colours; the colour bar under the picture runs
# from dark blue to dark red with its smallest and largest value written
# under its ends; a drag turns the block and shows its lit sides; Escape
# ends the program with status 0.
# Usage: view_screenshot.sh THERMAL GMSH EXAMPLE_DIR GEO_DIR [SHOT_DIR]
set -euo pipefail

thermal=$1
gmsh=$2
example=$3
geo_dir=$4
work=$(mktemp -d)
shot_dir=${5:-$work}
wid=
png=
strip=56  # pixels at the window's bottom for the colour bar and its labels
# shellcheck source=../../scripts/xvfb_lib.sh
source "$(dirname "$0")/../../scripts/xvfb_lib.sh"

# Starts thermal --view MESH and waits for its window "thermal: MESH".
start_view() {
  without_leak_check "$thermal" --view "$1" >run.out 2>run.err &
  app_pid=$!
  wid=$(timeout 30 xdotool search --sync --onlyvisible --name "^thermal: $1\$" | head -n1) ||
    fail "no window for $1; thermal said: $(cat run.err)"
  [[ -s "${1%.msh}.vtu" ]] || fail "the result of $1 was not written before the window opened"
}

# Sends Escape: the process ends with status 0.
stop_view() {
  local status=0
  xdotool windowfocus --sync "$wid" key Escape
  timeout 20 tail --pid="$app_pid" -f /dev/null || fail "thermal did not end after Escape"
  wait "$app_pid" || status=$?
  app_pid=
  (( status == 0 )) || fail "thermal exited with status $status after Escape: $(cat run.err)"
}

# Screenshot NAME into $png; sets win_w, win_h (the window's size) and box_w,
# box_h, box_x, box_y (the box of the picture's non-black pixels above the
# bar strip, in the screenshot).
screenshot() {
  png="$shot_dir/thermal_view_$1.png"
  read -r win_w win_h < <(xwininfo -id "$wid" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w, h}')
  import -window "$wid" "$png"
  IFS='x+' read -r box_w box_h box_x box_y < <(convert "$png" -gravity south -chop "0x$strip" +repage -format '%@\n' info:)
}

# Whether the picture box is to scale and fitted: width / height = RATIO
# within 2%, and the tighter direction of the drawing area (the window above
# the strip) filled to 90% within 3 pixels, the other not overfilled.
to_scale() {
  awk -v w="$box_w" -v h="$box_h" -v W="$win_w" -v H="$((win_h - strip))" -v r="$1" 'BEGIN {
    fits_w = (w - 0.9 * W) ^ 2 <= 9 && h <= 0.9 * H + 3
    fits_h = (h - 0.9 * H) ^ 2 <= 9 && w <= 0.9 * W + 3
    exit !(h > 0 && (w / h / r - 1) ^ 2 <= 0.02 ^ 2 && (fits_w || fits_h)) }'
}

# Resizes the window to W x H (none: as it is) and waits until the picture,
# screenshot NAME, is to scale with width / height = RATIO (the first frames
# may come late on a loaded machine).
expect_to_scale() {
  local name=$1 ratio=$2 size=${3:-}
  [[ -z "$size" ]] || xdotool windowsize --sync "$wid" ${size/x/ }
  for _ in $(seq 100); do
    screenshot "$name"
    [[ -z "$size" || "${win_w}x$win_h" == "$size" ]] && to_scale "$ratio" && return 0
    sleep 0.1
  done
  fail "window ${win_w}x$win_h: picture ${box_w}x$box_h, not $ratio:1 fitted to it ($png)"
}

# Pixels of the region W x H + X + Y of $png whose colour lies within 40 of
# (R, G, B) on every channel.
count_near() {
  convert "$png" -crop "$1" +repage -format %c histogram:info:- |
    awk -v R="$2" -v G="$3" -v B="$4" '
      function near(a, b) { return a - b <= 40 && b - a <= 40 }
      { n = $1; sub(":", "", n)
        c = $0; sub(/^[^(]*\(/, "", c); sub(/\).*/, "", c); split(c, v, ",")
        if (near(v[1], R) && near(v[2], G) && near(v[3], B)) total += n }
      END { print total + 0 }'
}

# Distinct colours of the picture (above the strip).
picture_colours() {
  convert "$png" -gravity south -chop "0x$strip" +repage -format %c histogram:info:- | wc -l
}

# The colour bar of the last screenshot: dark blue at its left end, dark red
# at its right end, white label text under both ends.
expect_colour_bar() {
  local w h x y
  IFS='x+' read -r w h x y < <(convert "$png" -gravity south -crop "0x$strip+0+0" +repage -format '%@\n' info:)
  local top=$((win_h - strip - 1 + y))  # the strip's box in the screenshot
  (( w > 100 && h > 20 )) || fail "no colour bar in the bottom strip of $png (its box ${w}x$h)"
  (( $(count_near "6x6+$((x + 2))+$((top + 6))" 0 0 128) == 36 )) || fail "the colour bar of $png does not start dark blue"
  (( $(count_near "6x6+$((x + w - 8))+$((top + 6))" 128 0 0) == 36 )) || fail "the colour bar of $png does not end dark red"
  (( $(count_near "80x16+$x+$((top + 20))" 255 255 255) >= 10 )) || fail "no smallest value under the bar of $png"
  (( $(count_near "80x16+$((x + w - 80))+$((top + 20))" 255 255 255) >= 10 )) ||
    fail "no largest value under the bar of $png"
}

cd "$work"
start_xvfb

# The plate, 0.2 x 0.1, in three window shapes.
cp "$example/plate.msh" "$example/model.txt" .
start_view plate.msh
expect_to_scale plate 2
colours=$(picture_colours)
(( colours > 100 )) || fail "only $colours colours: no temperature field shown ($png)"
expect_colour_bar
expect_to_scale plate_tall 2 500x900
expect_to_scale plate_wide 2 1000x400
expect_colour_bar
stop_view
echo "plate drawn 2:1 in 800x800, 500x900 and 1000x400 windows, $colours colours"

# The block, 0.2 x 0.1 x 0.04 with a hole of diameter 0.05, seen from the front.
"$gmsh" -3 -order 2 "$geo_dir/view_block.geo" -o block.msh >gmsh.log 2>&1 || fail "gmsh: $(tail -n3 gmsh.log)"
printf 'time = false\ndirichletGrps = left right\ndirichletVals = 100 20\nconductivity = 16\n' >model.txt
start_view block.msh
expect_to_scale block 2
front_colours=$(picture_colours)
(( front_colours > 200 )) || fail "only $front_colours colours on the block's faces ($png)"
expect_colour_bar
for size in 600x900 900x500; do
  expect_to_scale "block_$size" 2 "$size"
  # The hole: the black run across the middle row and down the middle column.
  across=$(count_near "${box_w}x1+$box_x+$((box_y + box_h / 2))" 0 0 0)
  down=$(count_near "1x${box_h}+$((box_x + box_w / 2))+$box_y" 0 0 0)
  (( (across - down) ** 2 <= 4 && (2 * across - box_h) ** 2 <= 36 )) ||
    fail "the hole is $across x $down pixels in a picture $box_h high, not round and half as high ($png)"
done
# A drag right and down turns the front to the right and down: the left and
# top sides come into view, lit less than the front.
screenshot block_before_turn
before="$box_w $box_h"
xdotool mousemove --window "$wid" 300 200 mousedown 1 mousemove --window "$wid" 330 220 \
  mousemove --window "$wid" 360 240 mouseup 1
# Wait for the frame of the whole drag: on a loaded machine a frame drawn
# after the first motion only shows a smaller turn.
turned() { awk -v w="$box_w" -v h="$box_h" 'BEGIN { exit !(h > 0 && w / h < 1.8) }'; }
for _ in $(seq 100); do
  screenshot block_turned
  [[ "$box_w $box_h" != "$before" ]] && turned && break
  sleep 0.1
done
turned_colours=$(picture_colours)
turned || fail "the drag did not turn the block: its picture is ${box_w}x$box_h ($png)"
(( turned_colours > front_colours )) || fail "the turned block shows no lit sides: $turned_colours colours ($png)"
stop_view
echo "block drawn 2:1 with a round hole in 800x800, 600x900 and 900x500 windows, $front_colours colours;" \
     "turned: ${box_w}x$box_h, $turned_colours colours ($shot_dir)"
