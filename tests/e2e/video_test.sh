#!/usr/bin/env bash
# A video plays in the window: the picture changes over time, Space holds it, the grid pauses it,
# and stepping to a photo and back many times makes a new player each time and leaves no threads
# or open files behind.
# Arguments: the kavlo binary and the fixture folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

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
e2e_run "$1" "$folder"
win=$(e2e_find_window kavlo)
e2e_focus "$win"
info=$(xwininfo -id "$win")
X=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
Y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
WIDTH=$(awk '/^ *Width:/ { print $NF }' <<<"$info")
HEIGHT=$(awk '/^ *Height:/ { print $NF }' <<<"$info")
sleep 2

shot_pair playing 0.7
same_image "$E2E_TMP/playing-a.png" "$E2E_TMP/playing-b.png" && e2e_fail "the video does not move while playing"

xdotool key space
sleep 1.2  # the toast fades
shot_pair paused 0.7
same_image "$E2E_TMP/paused-a.png" "$E2E_TMP/paused-b.png" || e2e_fail "Space did not hold the picture"

xdotool key space
sleep 0.5
xdotool key g
sleep 1
xdotool key g
sleep 1
shot_pair after-grid 0.7
same_image "$E2E_TMP/after-grid-a.png" "$E2E_TMP/after-grid-b.png" || e2e_fail "the grid did not pause the video"

# Photo and back: each return makes a new, playing player; the old ones leave nothing behind.
xdotool key Right
sleep 1
e2e_screenshot "$shots/video-photo.png"
got=$(e2e_pixel "$shots/video-photo.png" $((X + WIDTH / 2)) $((Y + 300)))
[[ $got == "40 170 60" ]] || e2e_fail "the photo is not shown after the video: $got"
xdotool key Left
sleep 1.5
threads_before=$(threads)
files_before=$(open_files)
for _ in 1 2 3 4 5 6; do
  xdotool key Right
  sleep 0.4
  xdotool key Left
  sleep 0.8
done
sleep 1
shot_pair again 0.7
same_image "$E2E_TMP/again-a.png" "$E2E_TMP/again-b.png" && e2e_fail "the video does not play after coming back"
((threads_after = $(threads), files_after = $(open_files)))
((threads_after <= threads_before)) || e2e_fail "threads grew from $threads_before to $threads_after"
((files_after <= files_before)) || e2e_fail "open files grew from $files_before to $files_after"

kill "$E2E_PID"
e2e_wait_exit 10
echo "video e2e: ok"
