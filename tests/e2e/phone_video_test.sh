#!/usr/bin/env bash
# A folder with a phone video (its frames stored turned, the turn in the container) and a photo:
# the video's still is prefetched, its thumbnail made for the grid, and the video played, and the
# program keeps running through all of it with the video upright.
# Arguments: the kavlo binary and the fixture folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

shots=${KAVLO_E2E_SHOTS:-$E2E_TMP}
folder=$E2E_TMP/camera
mkdir -p "$folder"
/usr/bin/convert -size 800x600 xc:'rgb(40,170,60)' "$folder/a.png"
cp "$2/videos/rotated_90.mp4" "$folder/b.mp4"

# Whether the folder's thumbnail database holds a record for the file named $1.
has_thumbnail() {
  python3 - "$folder/.kavlo_thumbs.db" "$1" <<'PY'
import sqlite3, sys
try:
    db = sqlite3.connect(f"file:{sys.argv[1]}?mode=ro", uri=True, timeout=5)
    found = db.execute("SELECT count(*) FROM thumbnails_v2 WHERE key = ?", (sys.argv[2],)).fetchone()[0]
except sqlite3.Error:
    found = 0
sys.exit(0 if found else 1)
PY
}
alive() { e2e_alive "$E2E_PID" || e2e_fail "the program ended $1: $(tail -c 2000 "$E2E_TMP/stderr")"; }

# A private copy of the program, so that the geometry it saves and reads stays in the temporary
# folder.
e2e_copy_program "$1" "$E2E_TMP"
e2e_start_x --wm
e2e_run "$E2E_TMP/kavlo" "$folder"
win=$(e2e_find_window kavlo)
e2e_focus "$win"
read -r X Y WIDTH HEIGHT < <(e2e_geometry "$win")
# The middle of the view, above the filmstrip and the information bar.
cx=$((X + WIDTH / 2))
cy=$((Y + (HEIGHT - 96) / 2))

# The photo first; its neighbour, the video, is prefetched as its still meanwhile.
e2e_wait_pixel "$shots/phone-photo.png" "$cx" "$cy" "40 170 60" "the photo is not shown" 120
alive "while the video's still was made"

# The grid makes the video's thumbnail.
xdotool key g
deadline=$((SECONDS + 120))
until has_thumbnail b.mp4; do
  alive "while the video's thumbnail was made"
  ((SECONDS < deadline)) || e2e_fail "the video's thumbnail was not made"
  sleep 0.2
done
e2e_screenshot "$shots/phone-grid.png"
alive "while the grid was shown"
xdotool key g

# The video plays upright: red on the left, blue on the right, at the top and at the bottom.
xdotool key Right
e2e_wait_pixel "$shots/phone-video.png" $((cx - 60)) $((cy - 60)) "255 0 0" "the video's top left is not red" 120
alive "while the video played"
shot=$shots/phone-video.png
for spot in "-60 -60 255 0 0" "-60 60 255 0 0" "60 -60 0 0 255" "60 60 0 0 255"; do
  read -r dx dy r g b <<<"$spot"
  e2e_expect_pixel "$shot" $((cx + dx)) $((cy + dy)) "$r $g $b" "the video is not upright at ($dx,$dy)" 40
done
alive "after the video played"

e2e_kill "$E2E_PID"
e2e_wait_exit 10
echo "phone video e2e: ok"
