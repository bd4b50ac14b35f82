#!/usr/bin/env bash
# A video plays in the window: the picture changes over time, Space holds it, the grid pauses it,
# and stepping to a photo and back many times makes a new player each time and leaves no threads
# or open files behind.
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
cp "$2/videos/long_silent.mp4" "$folder/1.mp4"
/usr/bin/convert -size 800x600 xc:'rgb(40,170,60)' "$folder/2.png"

# The picture in the middle of the view, away from the bars and the toast.
picture() {  # picture SHOT OUT
  /usr/bin/convert "$1" -crop "120x80+$((X + WIDTH / 2 - 60))+$((Y + (HEIGHT - 96) / 2 - 40))" +repage "$2"
}
same_image() { [[ $(compare -metric AE "$1" "$2" null: 2>&1 || true) == 0 ]]; }
shot_pair() {  # shot_pair NAME GAP: two pictures GAP seconds apart
  e2e_screenshot "$shots/video-$1-a.png"
  sleep "$2"
  e2e_screenshot "$shots/video-$1-b.png"
  picture "$shots/video-$1-a.png" "$E2E_TMP/$1-a.png"
  picture "$shots/video-$1-b.png" "$E2E_TMP/$1-b.png"
}
threads() { awk '/^Threads:/ { print $2 }' "/proc/$E2E_PID/status"; }
open_files() { ls "/proc/$E2E_PID/fd" | wc -l; }

e2e_start_x --wm
e2e_run "$E2E_TMP/kavlo" "$folder"
win=$(e2e_find_window kavlo)
e2e_focus "$win"
info=$(xwininfo -id "$win")
X=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
Y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
WIDTH=$(awk '/^ *Width:/ { print $NF }' <<<"$info")
HEIGHT=$(awk '/^ *Height:/ { print $NF }' <<<"$info")

# The picture changes, or holds, over 0.7 s; a busy machine only makes the player come later.
moving() { shot_pair "$1" 0.7 && ! same_image "$E2E_TMP/$1-a.png" "$E2E_TMP/$1-b.png"; }
held() { shot_pair "$1" 0.7 && same_image "$E2E_TMP/$1-a.png" "$E2E_TMP/$1-b.png"; }
# The pixel where the photo shows its green.
photo_pixel() { e2e_screenshot "$shots/video-photo.png" && e2e_pixel "$shots/video-photo.png" $((X + WIDTH / 2)) $((Y + 300)); }
photo_shown() { [[ $(photo_pixel) == "40 170 60" ]]; }
photo_gone() { [[ $(photo_pixel) != "40 170 60" ]]; }
# The grid's first cell is the current file's (the video's), in its own fill.
grid_shown() {
  e2e_screenshot "$shots/video-grid.png"
  e2e_rgb_near "$(e2e_pixel "$shots/video-grid.png" $((X + 17)) $((Y + 51 + 14 + 100)))" "28 38 54"
}
grid_gone() { ! grid_shown; }

e2e_wait_until 30 "the video does not move while playing" moving playing

xdotool key space
e2e_wait_until 30 "Space did not hold the picture" held paused

xdotool key space
e2e_wait_until 30 "Space did not play the video again" moving resumed
xdotool key g
e2e_wait_until 30 "G did not open the grid" grid_shown
xdotool key g
e2e_wait_until 30 "G did not close the grid" grid_gone
e2e_wait_until 30 "the grid did not pause the video" held after-grid

# Photo and back: each return makes a new, playing player; the old ones leave nothing behind.
xdotool key Right
e2e_wait_until 30 "the photo is not shown after the video" photo_shown
xdotool key Left
e2e_wait_until 30 "the video does not play after the photo" moving back
threads_before=$(threads)
files_before=$(open_files)
for _ in 1 2 3 4 5 6; do
  xdotool key Right
  e2e_wait_until 30 "the photo is not shown after the video" photo_shown
  xdotool key Left
  e2e_wait_until 30 "the video is not shown after the photo" photo_gone
done
e2e_wait_until 30 "the video does not play after coming back" moving again
# The old players' threads and files go once they are closed, which may come after the new one plays.
released() { (($(threads) <= threads_before && $(open_files) <= files_before)); }
e2e_wait_until 30 "threads or open files grew from $threads_before and $files_before" released

e2e_kill "$E2E_PID"
e2e_wait_exit 10
echo "video e2e: ok"
