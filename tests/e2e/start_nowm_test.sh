#!/usr/bin/env bash
# A file opens full screen also where no window manager runs: the window covers the screen and
# the picture is fitted to it (the layout is that of the window's real size).
# Arguments: the kavlo binary and the fixture folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

e2e_start_x
e2e_run "$1" "$2/app/big.png"
win=$(e2e_find_window kavlo)
# The window is up before its first frame (while the GL driver loads): wait for the view.
shot=${KAVLO_E2E_SHOTS:-$E2E_TMP}/start-nowm.png
e2e_wait_pixel "$shot" 20 500 "15 17 21" "the view's background"
geometry_is() { [[ $(e2e_geometry "$win") == "0 0 1600 1000" ]]; }
e2e_wait_until 20 "the window does not cover the screen" geometry_is

# 3000 x 2000 fitted into 1600 x 1000 is 1500 x 1000, centred: grey from x 50 to 1550.
fitted() {
  e2e_screenshot "$shot"
  local at
  for at in "20 500 15 17 21" "1580 500 15 17 21" "100 500 128 128 128" "1500 500 128 128 128"; do
    read -r x y rgb <<<"$at"
    e2e_rgb_near "$(e2e_pixel "$shot" "$x" "$y")" "$rgb" || return 1
  done
}
e2e_wait_until 30 "the picture is not fitted to the screen (see $shot)" fitted
echo "start without a window manager e2e: ok"
