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
e2e_copy_program "$1" "$E2E_TMP"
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
read -r X Y W H <<<"$(e2e_geometry "$win")"
[[ $W == 900 && $H == 600 ]] || e2e_fail "saved size not used: ${W}x${H}"
cx=$((X + W / 2)) cy=$((Y + (H - 96) / 2))
e2e_wait_pixel "$shots/keys-first.png" "$cx" "$cy" "208 48 48" "the first picture"
e2e_focus "$win"

press Right "48 160 64" "next"
press Left "208 48 48" "previous"
press Left "48 96 208" "previous wraps to the last"
press Home "208 48 48" "first"
press End "48 96 208" "last"

# Full screen shows the picture in the middle of the screen, Escape brings the window back.
geometry_is() { [[ $(e2e_geometry "$win") == $1 ]]; }
xdotool key --window "$win" F11
e2e_wait_until 20 "full screen is not 1600x1000" geometry_is "* * 1600 1000"
e2e_wait_pixel "$shots/keys-fullscreen.png" 800 540 "48 96 208" "full screen centre"  # below the message
xdotool key --window "$win" Escape
e2e_wait_until 20 "back from full screen not at $X $Y ${W}x$H" geometry_is "$X $Y $W $H"
e2e_wait_pixel "$shots/keys-windowed.png" "$cx" "$cy" "48 96 208" "the window's view after Escape"

# O reverses the sort: the information bar (the window's top rows) shows another position.
info_bar() { e2e_screenshot "$1.png" && /usr/bin/convert "$1.png" -crop "${W}x40+${X}+${Y}" +repage "$1.bar.png"; }
resorted() {
  info_bar "$E2E_TMP/sorted"
  [[ $(compare -metric AE "$E2E_TMP/unsorted.bar.png" "$E2E_TMP/sorted.bar.png" null: 2>&1 || true) != 0 ]]
}
info_bar "$E2E_TMP/unsorted"
xdotool key --window "$win" o
e2e_wait_until 20 "O did not change the position shown" resorted

# Q ends the program at once, after writing what it has to.
e2e_quit_key "$win" q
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
e2e_kill "$E2E_PID"
e2e_wait_exit 10
echo "keys e2e: ok"
