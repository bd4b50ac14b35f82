#!/usr/bin/env bash
# One click on the side arrow with the pointer already resting on it, and no input after it: the
# screen must show the next file by itself, at once and for good. Checked for small pictures, for
# large photos the prefetch has decoded, and for a step onto a video.
# Arguments: the kavlo binary and the fixture folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

e2e_copy_program "$1" "$E2E_TMP"
kavlo=$E2E_TMP/kavlo
shots=${KAVLO_E2E_SHOTS:-$E2E_TMP}

# The information bar: the top rows of the window, where the name and position are written.
info_bar() {  # info_bar SHOT OUT
  /usr/bin/convert "$1" -crop "${WIDTH}x40+${X}+${Y}" +repage "$2"
}
same_image() {  # same_image A B: no pixel differs
  [[ $(compare -metric AE "$1" "$2" null: 2>&1 || true) == 0 ]]
}

# Opens FOLDER in the normal window, rests the pointer on the right arrow, waits SETTLE seconds,
# clicks once (CLICKS times, half a second apart, when set) and checks the screen at the times in SHOTS (of 100ms and 1s): the point DX, DY from
# the view centre has COLOUR and the information bar shows another text than before the click.
step_once() {  # step_once NAME FOLDER SETTLE SHOTS "R G B" [DX DY]
  local name=$1 folder=$2 settle=$3 checked=$4 colour=$5 dx=${6:-0} dy=${7:-0}
  e2e_run "$kavlo" "$folder"
  local win
  win=$(e2e_find_window kavlo)
  read -r X Y WIDTH HEIGHT <<<"$(e2e_geometry "$win")"
  local cx=$((X + WIDTH / 2)) cy=$((Y + (HEIGHT - 96) / 2))
  first_shown() {
    e2e_screenshot "$shots/step-$name-first.png"
    ! e2e_rgb_near "$(e2e_pixel "$shots/step-$name-first.png" "$cx" "$cy")" "15 17 21"
  }
  e2e_wait_until 30 "$name: the first picture is not on screen" first_shown
  xdotool mousemove $((X + WIDTH - 54)) "$cy"
  # The pointer rests on the arrow for a while, as a user's does before the click: the time in which
  # the prefetch works unseen.
  sleep "$settle"
  e2e_screenshot "$shots/step-$name-before.png"
  info_bar "$shots/step-$name-before.png" "$E2E_TMP/bar-before.png"
  xdotool click 1
  local click
  for ((click = 1; click < ${CLICKS:-1}; ++click)); do
    sleep 0.5  # apart, so that they are not a double click
    xdotool click 1
  done
  # What is on screen at these times after the click is what is checked.
  sleep 0.1
  e2e_screenshot "$shots/step-$name-100ms.png"
  sleep 0.9
  e2e_screenshot "$shots/step-$name-1s.png"
  local shot
  for shot in $checked; do
    e2e_expect_pixel "$shots/step-$name-$shot.png" $((cx + dx)) $((cy + dy)) "$colour" "$name, $shot after the click" 12
    info_bar "$shots/step-$name-$shot.png" "$E2E_TMP/bar-$shot.png"
    same_image "$E2E_TMP/bar-before.png" "$E2E_TMP/bar-$shot.png" &&
      e2e_fail "$name, $shot after the click: the information bar still shows the file before"
  done
  [[ $checked != "100ms 1s" ]] || same_image "$E2E_TMP/bar-100ms.png" "$E2E_TMP/bar-1s.png" ||
    e2e_fail "$name: the information bar changed between 100 ms and 1 s"
  e2e_kill "$E2E_PID"
  e2e_wait_exit 10
}

e2e_start_x --wm

# Three small pictures, all decoded ahead of the click.
small=$E2E_TMP/small
mkdir -p "$small"
/usr/bin/convert -size 800x600 xc:'rgb(200,40,40)' "$small/1.png"
/usr/bin/convert -size 800x600 xc:'rgb(40,170,60)' "$small/2.png"
/usr/bin/convert -size 800x600 xc:'rgb(40,60,200)' "$small/3.png"
step_once small "$small" 1 "100ms 1s" "40 170 60"
# The second step's texture takes the place the first picture's has left, of the same size: it
# must hold the third picture's pixels. (A fresh copy: the viewer remembers the folder's file.)
cp -r "$small" "$E2E_TMP/twice"
rm -f "$E2E_TMP/twice/.kavlu.conf"
CLICKS=2 step_once small-twice "$E2E_TMP/twice" 1 "1s" "40 60 200"

# Large photos: the neighbour is decoded by the prefetch while the pointer rests. Making the
# texture of a 24-megapixel picture takes a few hundred milliseconds here, so only the later
# screen is looked at.
large=$E2E_TMP/large
mkdir -p "$large"
/usr/bin/convert -size 6000x4000 xc:'rgb(220,200,40)' -quality 90 "$large/1.jpg"
/usr/bin/convert -size 6000x4000 xc:'rgb(40,200,220)' -quality 90 "$large/2.jpg"
/usr/bin/convert -size 6000x4000 xc:'rgb(200,40,220)' -quality 90 "$large/3.jpg"
step_once large "$large" 4 "1s" "40 200 220"

# A video next: opening its player holds the window for the engine's readiness wait (up to 0.8 s),
# so only the later screen is looked at: its name is on screen and the picture before is gone
# (looked at beside the video's own picture in the middle).
mixed=$E2E_TMP/mixed
mkdir -p "$mixed"
cp "$small/1.png" "$mixed/1.png"
cp "$2/videos/small_320x240.mp4" "$mixed/2.mp4"
step_once video "$mixed" 1 "1s" "15 17 21" -300 200

echo "step e2e: ok"
