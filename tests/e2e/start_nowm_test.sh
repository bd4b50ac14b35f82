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
for _ in $(seq 40); do
  e2e_screenshot "$shot"
  e2e_rgb_near "$(e2e_pixel "$shot" 20 500)" "15 17 21" && break
  sleep 0.25
done
sleep 0.5
geometry=$(e2e_geometry "$win")
[[ $geometry == "0 0 1600 1000" ]] || e2e_fail "full-screen window at x y w h = $geometry"

# 3000 x 2000 fitted into 1600 x 1000 is 1500 x 1000, centred: grey from x 50 to 1550.
e2e_screenshot "$shot"
e2e_expect_pixel "$shot" 20 500 "15 17 21" "left of the fitted picture"
e2e_expect_pixel "$shot" 1580 500 "15 17 21" "right of the fitted picture"
e2e_expect_pixel "$shot" 100 500 "128 128 128" "the fitted picture"
e2e_expect_pixel "$shot" 1500 500 "128 128 128" "the fitted picture's right side"
echo "start without a window manager e2e: ok"
