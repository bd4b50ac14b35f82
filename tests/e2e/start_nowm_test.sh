#!/usr/bin/env bash
# A file opens full screen also where no window manager runs: the window covers the screen and
# the picture is fitted to it (the layout is that of the window's real size). On a 24-bit screen
# the window is made before the window system starts and adopted by it; a 16-bit screen's visual
# the early window does not take, and SDL makes the window itself.
# Arguments: the kavlo binary and the fixture folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
# A private copy of the program, so that the geometry it saves and reads stays in the temporary
# folder.
e2e_copy_program "$1" "$E2E_TMP"

for depth in 24 16; do
  E2E_SCREEN=1600x1000x$depth e2e_start_x
  # 16 bits a pixel keep 5 or 6 of each channel's 8.
  tol=$((depth == 24 ? 6 : 8))
  e2e_run "$E2E_TMP/kavlo" "$2/app/big.png"
  win=$(e2e_find_window kavlo)
  shot=${KAVLO_E2E_SHOTS:-$E2E_TMP}/start-nowm-$depth.png
  shows() {  # shows "X Y R G B"...: whether the screen shows each of these colours
    e2e_screenshot "$shot"
    local at x y rgb
    for at in "$@"; do
      read -r x y rgb <<<"$at"
      e2e_rgb_near "$(e2e_pixel "$shot" "$x" "$y")" "$rgb" "$tol" || return 1
    done
  }
  # The window is up before its first frame (while the GL driver loads): wait for the view.
  e2e_wait_until 20 "$depth bits: no view background (see $shot)" shows "20 500 15 17 21"
  geometry_is() { [[ $(e2e_geometry "$win") == "0 0 1600 1000" ]]; }
  e2e_wait_until 20 "$depth bits: the window does not cover the screen" geometry_is
  # 3000 x 2000 fitted into 1600 x 1000 is 1500 x 1000, centred: grey from x 50 to 1550.
  e2e_wait_until 30 "$depth bits: the picture is not fitted to the screen (see $shot)" \
    shows "20 500 15 17 21" "1580 500 15 17 21" "100 500 128 128 128" "1500 500 128 128 128"
  e2e_kill "$E2E_PID"
  e2e_wait_exit 20
done
echo "start without a window manager e2e: ok"
