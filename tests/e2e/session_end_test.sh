#!/usr/bin/env bash
# Ends of a session the window never sees as a close: the X server going away (the user logs
# out) and the signals a session or a terminal sends. Each time the star given just before is in
# the folder's settings, and the next start shows it.
# Arguments: the kavlo binary and the fixture folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

e2e_copy_program "$1" "$E2E_TMP"
kavlo=$E2E_TMP/kavlo

# How much of the screen is the star's yellow; the toolbar shows some of it before any star.
yellow() {
  local shot=$E2E_TMP/star.png
  e2e_screenshot "$shot"
  # A colour match, not -fx: that takes many seconds a screen on a busy machine.
  /usr/bin/convert "$shot" -fuzz 3% -fill black +opaque 'rgb(250,204,21)' -fuzz 0 -fill white +opaque black \
    -format '%[fx:mean]' info:
}
unstarred=
wait_star() {  # wait_star WHAT: until the picture's star mark adds to the yellow of an unstarred screen
  local deadline=$((SECONDS + 30))
  until awk -v m="$(yellow)" -v u="$unstarred" 'BEGIN { exit !(m > u) }'; do
    ((SECONDS < deadline)) || e2e_fail "$1: no star on screen"
    sleep 0.1
  done
}

# Opens a fresh folder copy on its first picture, a.png, and stars it; the folder in $photos.
star_a_picture() {
  photos=$E2E_TMP/photos-$1
  rm -rf "$photos"
  cp -r "$2/app/folder" "$photos"
  rm -f "$photos/d_corrupt.jpg"
  e2e_run "$kavlo" "$photos"
  local win
  win=$(e2e_find_window kavlo)
  e2e_focus "$win"
  # The unstarred screen, once the picture is on it.
  local deadline=$((SECONDS + 30))
  until grep -q . <(e2e_screenshot "$E2E_TMP/first.png"; e2e_pixel "$E2E_TMP/first.png" 800 400 | grep -vx '15 17 21'); do
    ((SECONDS < deadline)) || e2e_fail "$1: the picture never showed"
    sleep 0.1
  done
  [[ -n $unstarred ]] || unstarred=$(yellow)
  xdotool key shift+8
  wait_star "$1: starring"
}

expect_saved_star() {  # expect_saved_star WHAT
  e2e_wait_exit 20
  [[ $E2E_STATUS != 124 ]] || e2e_fail "$1: the program did not end"
  grep -qx 'a.png' "$photos/.kavlu.conf" 2>/dev/null ||
    e2e_fail "$1: the star was not saved (status $E2E_STATUS): $(cat "$photos/.kavlu.conf" 2>&1) $(tail -c 500 "$E2E_TMP/stderr")"
}

# The display goes away under the program: it saves, then ends.
e2e_start_x --wm
xvfb_pid=${E2E_PIDS[0]}
star_a_picture "display lost" "$2"
e2e_kill "$xvfb_pid"
expect_saved_star "display lost"
[[ $E2E_STATUS == 1 ]] || e2e_fail "display lost: exit status $E2E_STATUS"
grep -q 'connection to the display was lost' "$E2E_TMP/stderr" || e2e_fail "display lost: $(cat "$E2E_TMP/stderr")"
wait "$xvfb_pid" 2>/dev/null || true
e2e_kill "${E2E_PIDS[1]}"  # the window manager of that display, unless it ended with it

# The next start shows the star.
e2e_start_x --wm
xvfb_pid=${E2E_PIDS[-2]} wm_pid=${E2E_PIDS[-1]}
e2e_run "$kavlo" "$photos"
e2e_find_window kavlo >/dev/null
wait_star "reopened after the display was lost"
e2e_kill -TERM "$E2E_PID"
e2e_wait_exit 20

# The display goes away while the open dialog is up: the toolkit behind the dialog meets it first.
star_a_picture "display lost under the dialog" "$2"
win=$(e2e_find_window kavlo)
e2e_screenshot "$E2E_TMP/starred.png"
open_at=$(e2e_open_button "$win" "$E2E_TMP/starred.png")
read -r open_x open_y <<<"$open_at"
xdotool mousemove "$open_x" "$open_y" click 1
e2e_dialog_of "$win" >/dev/null
e2e_kill "$xvfb_pid"
expect_saved_star "display lost under the dialog"
[[ $E2E_STATUS == 1 ]] || e2e_fail "display lost under the dialog: exit status $E2E_STATUS"
grep -q 'connection to the display was lost' "$E2E_TMP/stderr" ||
  e2e_fail "display lost under the dialog: $(cat "$E2E_TMP/stderr")"
wait "$xvfb_pid" 2>/dev/null || true
e2e_kill "$wm_pid"
e2e_start_x --wm

# A session's or a terminal's signal closes the window as a close request does. The program runs
# as a background job here, which a shell starts with SIGINT ignored: Ctrl+C still has to work.
for signal in TERM HUP INT; do
  star_a_picture "SIG$signal" "$2"
  e2e_kill -"$signal" "$E2E_PID"
  expect_saved_star "SIG$signal"
  [[ $E2E_STATUS == 0 ]] || e2e_fail "SIG$signal: exit status $E2E_STATUS"
done

# A hang-up ignored from the start (nohup) stays ignored: the star given after it still comes.
photos=$E2E_TMP/photos-nohup
cp -r "$2/app/folder" "$photos"
e2e_run nohup "$kavlo" "$photos"
win=$(e2e_find_window kavlo)
e2e_focus "$win"
e2e_kill -HUP "$E2E_PID"
xdotool key shift+8
wait_star "after an ignored hang-up"
e2e_kill -TERM "$E2E_PID"
expect_saved_star "after an ignored hang-up"
echo "session end e2e: ok"
