#!/usr/bin/env bash
# The viewer as a user meets it: a folder opens on its first picture, fitted; the right arrow
# goes to the next one; closing the window writes the folder's settings and the window geometry;
# a corrupt file shows its failure message and the program keeps running.
# Arguments: the kavlo binary and the fixture folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

# A private copy of the program, so that its geometry file lands in the temporary folder.
e2e_copy_program "$1" "$E2E_TMP"
kavlo=$E2E_TMP/kavlo
photos=$E2E_TMP/photos
cp -r "$2/app/folder" "$photos"
shots=${KAVLO_E2E_SHOTS:-$E2E_TMP}


e2e_start_x --wm
e2e_run "$kavlo" "$photos"
win=$(e2e_find_window kavlo)
read -r X Y WIDTH HEIGHT <<<"$(e2e_geometry "$win")"
[[ $WIDTH == 1280 && $HEIGHT == 820 ]] || e2e_fail "window size ${WIDTH}x${HEIGHT}"

# a.png (400 x 300, red) is shown at its own size in the middle of the area above the filmstrip.
cx=$((X + WIDTH / 2)) cy=$((Y + (HEIGHT - 96) / 2))
shot=$shots/app-first.png
e2e_wait_pixel "$shot" "$cx" "$cy" "208 48 48" "first picture"
e2e_expect_pixel "$shot" $((cx + 195)) $((cy + 145)) "208 48 48" "first picture's corner"
e2e_expect_pixel "$shot" $((cx + 205)) "$cy" "15 17 21" "beside the first picture"

# The right arrow shows b.png (300 x 400, green).
xdotool mousemove $((X + WIDTH - 54)) "$cy" click 1
shot=$shots/app-next.png
e2e_wait_pixel "$shot" "$cx" "$cy" "48 160 64" "next picture"
e2e_expect_pixel "$shot" $((cx + 160)) "$cy" "15 17 21" "beside the next picture"

# Closing through the window manager saves the folder state and the geometry.
e2e_focus "$win"
xdotool key alt+F4
e2e_wait_exit 10
[[ $E2E_STATUS == 0 ]] || e2e_fail "exit status after close: $E2E_STATUS"
grep -q '^last_opened_file = b.png$' "$photos/.kavlu.conf" ||
  e2e_fail "folder settings: $(cat "$photos/.kavlu.conf" 2>&1)"
grep -q '^width = 1280$' "$E2E_TMP/kavlo.conf" || e2e_fail "geometry: $(cat "$E2E_TMP/kavlo.conf" 2>&1)"

# A corrupt file opens full screen with its failure message in the middle, and nothing crashes.
e2e_run "$kavlo" "$photos/d_corrupt.jpg"
e2e_find_window kavlo >/dev/null
shot=$shots/app-corrupt.png
# The message box lies around the screen's centre: its outline is accent blue. It stays for some
# seconds; a busy machine only makes it come later.
deadline=$((SECONDS + 20))
while :; do
  e2e_screenshot "$shot"
  e2e_alive "$E2E_PID" || e2e_fail "kavlo ended on a corrupt file: $(cat "$E2E_TMP/stderr")"
  lit=$(/usr/bin/convert "$shot" -crop 700x80+450+460 -fx 'b > 0.6 && r < 0.5 ? 1 : 0' -format '%[fx:mean]' info:)
  awk -v m="$lit" 'BEGIN { exit !(m > 0.002) }' && break
  ((SECONDS < deadline)) || e2e_fail "no failure message on screen ($lit)"
  sleep 0.1
done
e2e_kill "$E2E_PID"
e2e_wait_exit 10

# A picture larger than the screen is scaled down to fit it: 3000 x 2000 on 1600 x 1000 is
# 1500 x 1000, centred.
e2e_run "$kavlo" "$2/app/big.png"
e2e_find_window kavlo >/dev/null
shot=$shots/app-big.png
e2e_wait_pixel "$shot" 100 500 "128 128 128" "the fitted picture"
e2e_expect_pixel "$shot" 20 300 "15 17 21" "left of the fitted picture"
e2e_expect_pixel "$shot" 1580 300 "15 17 21" "right of the fitted picture"
e2e_expect_pixel "$shot" 1500 500 "128 128 128" "the fitted picture's right side"
echo "app e2e: ok"
