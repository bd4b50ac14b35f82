#!/usr/bin/env bash
# The GUI shell in a real window: texture and text drawing (with the symbol glyphs), the window
# icon, input reaching the frame, sleeping while idle, full screen, close, a start full screen,
# and failing cleanly without a display; for the window SDL makes and for the one made before the
# shell and adopted by it; and the first frame at a new size when it is the only one drawn. Drives
# the small demo program built beside the tests.
# Arguments: the kavlo binary (the demo sits in tests/ beside it) and the fixture folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
demo=$(dirname "$1")/tests/shell_demo
source "$here/lib.sh"

e2e_start_x
for mode in "" --early-window; do
  echo "shell e2e: ${mode:-the window SDL makes}"
  # Without a display the shell fails and says why.
  status=0
  DISPLAY=:7999 "$demo" $mode >"$E2E_TMP/nodisplay.out" 2>"$E2E_TMP/nodisplay.err" || status=$?
  [[ $status == 1 ]] || e2e_fail "exit status without a display: $status"
  grep -q '^Error: ' "$E2E_TMP/nodisplay.err" || e2e_fail "no error line: $(cat "$E2E_TMP/nodisplay.err")"

  e2e_run "$demo" $mode
  win=$(e2e_find_window kavlo-shell-demo)
  # At the size the creator asked for: an adopted window is on screen before the creator runs.
  placed() { [[ $(e2e_geometry "$win") == "100 100 660 410" ]]; }
  e2e_wait_until 20 "the window is not at 100,100 with 660x410" placed
  [[ $(xprop -id "$win" _NET_WM_ICON) == *'Icon (64 x 64)'* ]] || e2e_fail "no 64x64 window icon"

  shot=$E2E_TMP/shot.png
  e2e_wait_pixel "$shot" 170 170 "220 30 40" "texture pixel"
  [[ $(e2e_pixel "$shot" 170 170) == "220 30 40" ]] || e2e_fail "texture pixel: $(e2e_pixel "$shot" 170 170)"
  [[ $(e2e_pixel "$shot" 400 120) == "15 17 21" ]] || e2e_fail "background pixel: $(e2e_pixel "$shot" 400 120)"
  # Each symbol of the 32-point row draws white pixels (a missing glyph would be a hollow box or
  # nothing): the floppy disk, folder, bin, speakers (astral) and the pause and full-screen signs.
  lit() { /usr/bin/convert "$shot" -crop "$1" -colorspace gray -threshold 60% -format '%[fx:mean]' info:; }
  for box in 28x36+120+240 28x36+152+240 28x36+184+240 28x36+216+240 28x36+248+240 24x36+370+240 28x36+512+240; do
    awk -v m="$(lit "$box")" 'BEGIN { exit !(m > 0.03) }' || e2e_fail "glyph at $box is blank ($(lit "$box"))"
  done
  # The font texture holds one byte a pixel, read as white with that alpha: text has its own colour
  # where a glyph covers a pixel whole, and only the glyphs' shapes are lit, not their boxes.
  brightest() {
    /usr/bin/convert "$shot" -crop "$1" +repage \
      -format '%[fx:round(255*maxima.r)] %[fx:round(255*maxima.g)] %[fx:round(255*maxima.b)]' info:
  }
  # The toolkit lays out its first frame before it has measured it: the frame after is waited for.
  text_coloured() {
    e2e_screenshot "$shot"
    [[ $(brightest 600x40+120+240) == "255 255 255" && $(brightest 280x22+120+289) == "56 189 248" ]]
  }
  e2e_wait_until 20 "the texts are not drawn in their own colours" text_coloured
  awk -v m="$(lit 600x40+120+240)" 'BEGIN { exit !(m < 0.2) }' || e2e_fail "glyph boxes lit ($(lit 600x40+120+240))"

  # Input reaches the frame.
  e2e_focus "$win"
  out=$E2E_TMP/stdout
  printed() { [[ $(grep -c "$1" "$out") -ge $2 ]]; }
  xdotool mousemove --window "$win" 300 300 click 1
  e2e_wait_until 20 "the click was not seen" printed '^click$' 1
  sleep 0.4  # a pause of a user, longer than the double-click time: the next two clicks are a pair
  xdotool click --repeat 2 --delay 80 1
  e2e_wait_until 20 "the double click was not seen" printed '^double click$' 1
  xdotool click 4
  e2e_wait_until 20 "the wheel notch was not seen whole" printed '^wheel 50.000$' 1
  xdotool type 'ab'
  e2e_wait_until 20 "the typed text was not seen" printed '^text b$' 1
  [[ $(grep -c '^click$' "$out") == 3 ]] || e2e_fail "clicks: $(cat "$out")"
  [[ $(grep -c '^double click$' "$out") == 1 ]] || e2e_fail "double clicks: $(cat "$out")"
  [[ $(grep -c '^wheel ' "$out") -ge 3 ]] || e2e_fail "one notch in fewer than 3 frames: $(cat "$out")"
  [[ $(grep '^wheel ' "$out" | tail -n1) == "wheel 50.000" ]] || e2e_fail "notch total: $(grep '^wheel ' "$out" | tail -n1)"
  grep -q '^text a$' "$out" && grep -q '^text b$' "$out" || e2e_fail "text: $(cat "$out")"

  # An idle window sleeps: once the last input's frames are drawn, it uses next to no CPU.
  quiet_for() {  # quiet_for SECS: at most one clock tick of CPU over SECS
    local a b
    a=$(e2e_cpu_seconds "$E2E_PID")
    sleep "$1"
    b=$(e2e_cpu_seconds "$E2E_PID")
    awk -v a="$a" -v b="$b" 'BEGIN { exit !(b - a < 0.02) }'
  }
  e2e_wait_until 20 "the window never came to rest" quiet_for 0.5
  before=$(e2e_cpu_seconds "$E2E_PID")
  sleep 2
  after=$(e2e_cpu_seconds "$E2E_PID")
  awk -v a="$before" -v b="$after" 'BEGIN { exit !(b - a < 0.1) }' || e2e_fail "idle window used $before -> $after s of CPU"

  # Full screen on the whole display, then close through the app: one frame sees the request.
  xdotool key F11
  e2e_wait_until 20 "full screen: no 'fullscreen 1600x1000'" printed '^fullscreen 1600x1000$' 1
  xdotool key q
  e2e_wait_exit 10
  [[ $E2E_STATUS == 0 ]] || e2e_fail "exit status $E2E_STATUS"
  [[ $(grep -c '^close requested$' "$out") == 1 ]] || e2e_fail "close requests: $(cat "$out")"
  [[ $(tail -n1 "$out") == destroyed ]] || e2e_fail "the app was not destroyed last: $(cat "$out")"
done

# With the atlas complete before it, the first frame at the size the creator asked for is the only
# one that differs: drawn into buffers still of the made size, it would stay shifted and cut off.
for mode in "" --early-window; do
  echo "shell e2e: the first frame alone, ${mode:-the window SDL makes}"
  e2e_run "$demo" $mode --fonts-first
  win=$(e2e_find_window kavlo-shell-demo)
  e2e_wait_until 20 "the window is not at 100,100 with 660x410" placed
  e2e_wait_pixel "$shot" 170 170 "220 30 40" "texture pixel"
  # The texture's last row and the window's last pixel, the background's.
  fills_window() {
    e2e_screenshot "$shot"
    [[ $(e2e_pixel "$shot" 170 219) == "220 30 40" && $(e2e_pixel "$shot" 759 509) == "15 17 21" ]]
  }
  e2e_wait_until 20 "the frame does not fill the window" fills_window
  e2e_focus "$win"
  xdotool key q
  e2e_wait_exit 10
  [[ $E2E_STATUS == 0 ]] || e2e_fail "exit status $E2E_STATUS"
done

# Started full screen, as kavlo starts on a file: nobody but the shell sizes the window here, and
# leaving full screen gives the window the program places.
for mode in "" --early-window; do
  echo "shell e2e, started full screen: ${mode:-the window SDL makes}"
  e2e_run "$demo" --fullscreen $mode
  win=$(e2e_find_window kavlo-shell-demo)
  whole() { [[ $(e2e_geometry "$win") == "0 0 1600 1000" ]]; }
  e2e_wait_until 20 "the window does not cover the screen" whole
  e2e_wait_until 20 "not full screen at the start" printed '^fullscreen 1600x1000$' 1
  e2e_focus "$win"
  xdotool key Escape
  e2e_wait_until 20 "full screen not left" printed '^fullscreen left$' 1
  placed() { [[ $(e2e_geometry "$win") == "200 150 600 380" ]]; }
  e2e_wait_until 20 "out of full screen not at 200,150 with 600x380" placed
  xdotool key q
  e2e_wait_exit 10
  [[ $E2E_STATUS == 0 ]] || e2e_fail "exit status $E2E_STATUS"
done
echo "shell e2e: ok"
