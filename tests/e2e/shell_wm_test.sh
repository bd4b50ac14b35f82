#!/usr/bin/env bash
# The GUI shell under a window manager: the frame lies outside the content area, maximize and
# restore with a new size and outer position, a file dropped on the window, and the window
# manager's close; a start full screen, left and entered again; for the window SDL
# makes and for the one made before the shell and adopted by it (what the window manager sends to
# its maker is handed on to SDL).
# Arguments: the kavlo binary (the demo sits in tests/ beside it) and the fixture folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
demo=$(dirname "$1")/tests/shell_demo
source "$here/lib.sh"

drop=$E2E_TMP/xdnd_drop
cc -O2 -o "$drop" "$here/xdnd_drop.c" -lX11
dropped=$E2E_TMP/dropped.png
cp "$2/app/framed.png" "$dropped"

e2e_start_x --wm
out=$E2E_TMP/stdout
# Each change of the window reaches the demo in a frame of its own: no input is sent to make one.
wait_for() {
  local deadline=$((SECONDS + 20))
  until grep -q "$1" "$out"; do
    ((SECONDS < deadline)) || e2e_fail "never saw '$1': $(tail -n5 "$out")"
    sleep 0.1
  done
}
for mode in "" --early-window; do
  echo "shell wm e2e: ${mode:-the window SDL makes}"
  e2e_run "$demo" $mode
  win=$(e2e_find_window kavlo-shell-demo)
  e2e_focus "$win"
  # The frame is where the window was asked to be; the content area has the size asked for.
  wait_for '^normal outer 100,100 inner 660x410$'

  xdotool key m
  wait_for '^maximized 1$'
  xdotool key n
  wait_for '^maximized 0$'
  wait_for '^normal outer 200,150 inner 600x380$'

  "$drop" "$win" "$dropped" || e2e_fail "the drop was not taken"
  wait_for "^drop $dropped\$"

  xdotool key alt+F4
  e2e_wait_exit 10
  [[ $E2E_STATUS == 0 ]] || e2e_fail "exit status $E2E_STATUS"
  [[ $(grep -c '^close requested$' "$out") == 1 ]] || e2e_fail "close requests: $(cat "$out")"
done

# Started full screen, as kavlo starts on a file: the window leaves full screen for the window the
# program places and enters it again.
printed() { [[ $(grep -c "$1" "$out") -ge $2 ]]; }
inner_is() { [[ $(e2e_geometry "$win" | cut -d' ' -f3-) == "$1" ]]; }
for mode in "" --early-window; do
  echo "shell wm e2e, started full screen: ${mode:-the window SDL makes}"
  e2e_run "$demo" --fullscreen $mode
  win=$(e2e_find_window kavlo-shell-demo)
  e2e_focus "$win"
  e2e_wait_until 20 "not full screen at the start" printed '^fullscreen 1600x1000$' 1
  e2e_wait_until 20 "the window is not the whole screen" inner_is "1600 1000"
  for round in 1 2; do
    xdotool key Escape
    e2e_wait_until 20 "full screen not left (round $round)" printed '^fullscreen left$' "$round"
    e2e_wait_until 20 "not the placed size out of full screen (round $round)" inner_is "600 380"
    xdotool key F11
    e2e_wait_until 20 "full screen not entered again (round $round)" printed '^fullscreen 1600x1000$' $((round + 1))
    e2e_wait_until 20 "not the whole screen again (round $round)" inner_is "1600 1000"
  done
  xdotool key Escape
  e2e_wait_until 20 "full screen not left for the last time" printed '^fullscreen left$' 3

  xdotool key alt+F4
  e2e_wait_exit 10
  [[ $E2E_STATUS == 0 ]] || e2e_fail "exit status $E2E_STATUS"
  [[ $(grep -c '^close requested$' "$out") == 1 ]] || e2e_fail "close requests: $(cat "$out")"
done
echo "shell wm e2e: ok"
