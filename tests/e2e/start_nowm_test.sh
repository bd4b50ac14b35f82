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
sleep 1.5
info=$(xwininfo -id "$win")
geometry=$(awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
                /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF } END { print x, y, w, h }' <<<"$info")
[[ $geometry == "0 0 1600 1000" ]] || e2e_fail "full-screen window at x y w h = $geometry"

# 3000 x 2000 fitted into 1600 x 1000 is 1500 x 1000, centred: grey from x 50 to 1550.
shot=${KAVLO_E2E_SHOTS:-$E2E_TMP}/start-nowm.png
e2e_screenshot "$shot"
for point in "20 500 15 17 21" "1580 500 15 17 21" "100 500 128 128 128" "1500 500 128 128 128"; do
  read -r x y r g b <<<"$point"
  got=$(e2e_pixel "$shot" "$x" "$y")
  read -r gr gg gb <<<"$got"
  awk -v a="$gr" -v b="$gg" -v c="$gb" -v d="$r" -v e="$g" -v f="$b" \
    'function abs(v) { return v < 0 ? -v : v } BEGIN { exit !(abs(a-d) <= 6 && abs(b-e) <= 6 && abs(c-f) <= 6) }' ||
    e2e_fail "pixel ($x,$y) is $got, expected $r $g $b"
done
echo "start without a window manager e2e: ok"
