#!/usr/bin/env bash
# The keyboard as a user meets it, under a window manager: Right, Left, End and Home move through
# the folder; F11 goes full screen and Escape comes back to the saved window; O reverses the sort
# and Q quits at once with the folder's settings and the geometry written, exit status 0. Then a
# window at the smallest size allowed shows its whole toolbar.
# Arguments: the kavlo binary and the fixture folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

# A private copy of the program, so that its geometry file lands in the temporary folder.
cp "$1" "$E2E_TMP/kavlo"
kavlo=$E2E_TMP/kavlo
photos=$E2E_TMP/photos
mkdir "$photos"
cp "$2/app/folder/"{a.png,b.png,c.jpg} "$photos"
shots=${KAVLO_E2E_SHOTS:-$E2E_TMP}
printf '[window]\nx = 120\ny = 80\nwidth = 900\nheight = 600\n' >"$E2E_TMP/kavlo.conf"

# press KEY EXPECTED-RGB WHAT: the colour at the view's centre once the key is handled (each key
# here changes it)
press() {
  xdotool key --window "$win" "$1"
  e2e_wait_pixel "$shots/keys-$1.png" "$cx" "$cy" "$2" "$3"
}

e2e_start_x --wm
e2e_run "$kavlo" "$photos"
win=$(e2e_find_window kavlo)
sleep 1.5
e2e_focus "$win"
read -r X Y W H <<<"$(e2e_geometry "$win")"
[[ $W == 900 && $H == 600 ]] || e2e_fail "saved size not used: ${W}x${H}"
cx=$((X + W / 2)) cy=$((Y + (H - 96) / 2))

press Right "48 160 64" "next"
press Left "208 48 48" "previous"
press Left "48 96 208" "previous wraps to the last"
press Home "208 48 48" "first"
press End "48 96 208" "last"

# Full screen shows the picture in the middle of the screen, Escape brings the window back.
xdotool key --window "$win" F11
sleep 1
read -r fx fy fw fh <<<"$(e2e_geometry "$win")"
[[ $fw == 1600 && $fh == 1000 ]] || e2e_fail "full screen is ${fw}x${fh}"
e2e_screenshot "$shots/keys-fullscreen.png"
got=$(e2e_pixel "$shots/keys-fullscreen.png" 800 540)  # below the message
e2e_rgb_near "$got" "48 96 208" || e2e_fail "full screen centre is $got"
xdotool key --window "$win" Escape
sleep 1
read -r ex ey ew eh <<<"$(e2e_geometry "$win")"
[[ "$ex $ey $ew $eh" == "$X $Y $W $H" ]] || e2e_fail "back from full screen at $ex $ey ${ew}x$eh, was $X $Y ${W}x$H"

# Q ends the program at once, after writing what it has to.
xdotool key --window "$win" o
sleep 0.3
xdotool key --window "$win" q
e2e_wait_exit 5
[[ $E2E_STATUS == 0 ]] || e2e_fail "exit status after Q: $E2E_STATUS"
grep -q '^sort_order = Descending$' "$photos/.kavlu.conf" || e2e_fail "folder settings: $(cat "$photos/.kavlu.conf" 2>&1)"
grep -q '^last_opened_file = c.jpg$' "$photos/.kavlu.conf" || e2e_fail "folder settings: $(cat "$photos/.kavlu.conf" 2>&1)"
grep -q '^width = 900$' "$E2E_TMP/kavlo.conf" || e2e_fail "geometry: $(cat "$E2E_TMP/kavlo.conf" 2>&1)"

# At the smallest size the window allows, every toolbar button is on the bar: along a line through
# their top padding, eleven runs of the buttons' fill (the twelfth, Delete, has its own), all inside
# the window and right of the position text.
printf '[window]\nx = 50\ny = 50\nwidth = 500\nheight = 360\n' >"$E2E_TMP/kavlo.conf"
e2e_run "$kavlo" "$photos"
win=$(e2e_find_window kavlo)
read -r X Y W H <<<"$(e2e_geometry "$win")"
[[ $W == 500 && $H == 360 ]] || e2e_fail "smallest window is ${W}x${H}"
shot=$shots/keys-smallest.png
# The start-up picture may come before the toolbar's first frame.
deadline=$((SECONDS + 20))
while :; do
  import -window "$win" "$shot"
  runs=$(/usr/bin/convert "$shot" -crop 500x1+0+14 -depth 8 txt:- | awk -F'[ ,:()]+' '
    function near(v, w) { return v - w <= 6 && w - v <= 6 }
    NR > 1 { fill = near($3, 34) && near($4, 69) && near($5, 111)
             if (fill && !inside) { n++; if (!first) first = $1 } ; if (fill) last = $1; inside = fill }
    END { print n + 0, first + 0, last + 0 }')
  read -r count first last <<<"$runs"
  ((count > 0)) && break
  ((SECONDS < deadline)) || break
  sleep 0.2
done
[[ $count == 11 && $first -gt 100 && $last -lt 496 ]] || e2e_fail "toolbar at the smallest size: $runs"
kill "$E2E_PID"
e2e_wait_exit 10
echo "keys e2e: ok"
