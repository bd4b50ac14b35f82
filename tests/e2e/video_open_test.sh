#!/usr/bin/env bash
# A video named on the command line, as a file manager opens it, plays as it does when stepped
# onto: the picture moves, and Space pauses it with the control bar on screen, instead of stepping
# to the photo beside it.
# Arguments: the kavlo binary and the fixture folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
# A private copy of the program, so that the geometry it saves and reads stays in the temporary
# folder.
e2e_copy_program "$1" "$E2E_TMP"

shots=${KAVLO_E2E_SHOTS:-$E2E_TMP}
folder=$E2E_TMP/clips
mkdir -p "$folder"
cp "$2/videos/long_silent.mp4" "$folder/clip.mp4"
/usr/bin/convert -size 800x600 xc:'rgb(40,170,60)' "$folder/photo.png"

# The picture in the middle of the screen (the video is 160 x 120, shown at its size).
picture() {  # picture SHOT OUT
  /usr/bin/convert "$1" -crop "100x70+$((cx - 50))+$((cy - 35))" +repage "$2"
}
same_image() { [[ $(compare -metric AE "$1" "$2" null: 2>&1 || true) == 0 ]]; }
# Screenshots until each of three in a row shows another picture (the first picture coming on
# screen is one change, a moving one makes the next), or, with "same", two in a row show the same.
wait_pictures() {  # wait_pictures NAME differ|same WHAT
  local deadline=$((SECONDS + 120)) i=0 changes=0
  e2e_screenshot "$shots/open-$1-0.png"
  picture "$shots/open-$1-0.png" "$E2E_TMP/$1-0.png"
  while :; do
    i=$((i + 1))
    e2e_screenshot "$shots/open-$1-$i.png"
    picture "$shots/open-$1-$i.png" "$E2E_TMP/$1-$i.png"
    if same_image "$E2E_TMP/$1-$((i - 1)).png" "$E2E_TMP/$1-$i.png"; then
      [[ $2 == same ]] && return 0
      changes=0
    else
      changes=$((changes + 1))
      [[ $2 == differ ]] && ((changes == 2)) && return 0
    fi
    ((SECONDS < deadline)) || e2e_fail "$3"
  done
}

e2e_start_x --wm
e2e_run "$E2E_TMP/kavlo" "$folder/clip.mp4"
win=$(e2e_find_window kavlo)
e2e_focus "$win"
read -r X Y WIDTH HEIGHT < <(e2e_geometry "$win")
cx=$((X + WIDTH / 2))
cy=$((Y + HEIGHT / 2))

wait_pictures playing differ "the video given on the command line does not play"

xdotool key space
wait_pictures paused same "Space did not pause the video"
shot=$shots/open-paused-last.png
e2e_screenshot "$shot"
got=$(e2e_pixel "$shot" "$cx" "$cy")
e2e_rgb_near "$got" "40 170 60" 20 && e2e_fail "Space stepped to the photo instead of pausing the video"
# The control bar of a paused video in full screen: its panel, 720 wide, 24 above the bottom.
bottom=$((Y + HEIGHT - 24))
e2e_expect_pixel "$shot" "$cx" $((bottom - 3)) "16 20 28" "no control bar under the paused video" 10
e2e_expect_pixel "$shot" $((cx - 340)) $((bottom - 3)) "16 20 28" "no control bar under the paused video" 10
e2e_expect_pixel "$shot" $((cx + 340)) $((bottom - 3)) "16 20 28" "no control bar under the paused video" 10

e2e_kill "$E2E_PID"
e2e_wait_exit 10
echo "video open e2e: ok"
