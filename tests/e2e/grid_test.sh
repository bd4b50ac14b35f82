#!/usr/bin/env bash
# The folder views as a user meets them, under a window manager: G opens the grid, the size
# buttons change the cells, a click on a cell opens that file, a double click on the filmstrip
# opens the grid, and a folder left in the grid reopens on it. Screenshots of the filmstrip and of
# the grid at every cell size go to $KAVLO_E2E_SHOTS when set.
# Arguments: the kavlo binary and the fixture folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

e2e_copy_program "$1" "$E2E_TMP"
kavlo=$E2E_TMP/kavlo
photos=$E2E_TMP/photos
cp -r "$2/grid/folder" "$photos"
shots=${KAVLO_E2E_SHOTS:-$E2E_TMP}
printf '[window]\nx = 0\ny = 0\nwidth = 1200\nheight = 760\n' >"$E2E_TMP/kavlo.conf"

current_cell="28 38 54"  # the fill of the current file's cell
rgb_near() {  # rgb_near "R G B" "R G B": each channel within 6
  read -r r1 g1 b1 <<<"$1"
  read -r r2 g2 b2 <<<"$2"
  awk -v a="$r1" -v b="$g1" -v c="$b1" -v d="$r2" -v e="$g2" -v f="$b2" \
    'function abs(x) { return x < 0 ? -x : x } BEGIN { exit !(abs(a-d) <= 6 && abs(b-e) <= 6 && abs(c-f) <= 6) }'
}
geometry() {  # prints "X Y WIDTH HEIGHT" of the window's content area
  xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF } END { print x, y, w, h }'
}
# expect NAME X Y RGB WHAT: waits for a screenshot NAME whose pixel at window point (X, Y) is RGB
expect() {
  e2e_wait_pixel "$shots/grid-$1.png" $((X + $2)) $((Y + $3)) "$4" "$5"
}
# sized NAME WIDTH: waits until the current cell, 14 points in, is WIDTH wide: its fill just inside
# its right edge, and not in the gap beyond it (every size differs in one of the two)
sized() {
  local shot=$shots/grid-$1.png
  cell_is() {
    e2e_screenshot "$shot"
    rgb_near "$(e2e_pixel "$shot" $((X + 14 + $1 - 3)) $((Y + 51 + 14 + 60)))" "$current_cell" &&
      ! rgb_near "$(e2e_pixel "$shot" $((X + 14 + $1 + 6)) $((Y + 51 + 14 + 60)))" "$current_cell"
  }
  e2e_wait_until 20 "size $1 does not show a current cell $2 wide" cell_is "$2"
}
click_at() { xdotool mousemove --window "$win" "$1" "$2" click 1; }
start() {
  e2e_run "$kavlo" "$photos"
  win=$(e2e_find_window kavlo)
  e2e_focus "$win"
  read -r X Y W H <<<"$(geometry "$win")"
}

e2e_start_x --wm
start
# The filmstrip: the first item is current, the strip lies under the viewer.
expect filmstrip 9 $((H - 96 + 40)) "56 189 248" "outline of the current filmstrip item"

# Cells start 14 points in, under the 50-point header and a 14-point margin; a point inside the
# cell's edge but outside its thumbnail box shows the cell's own fill.
xdotool key --window "$win" g
expect M 17 $((51 + 14 + 100)) "$current_cell" "G opens the grid on the current file"
# The size buttons stand at the header's right: S, M, L, XL, each 30 points wide, 6 apart.
for size in S:137:130 L:65:275 XL:29:375; do
  IFS=: read -r name button width <<<"$size"
  click_at $((W - button)) 25
  sized "$name" "$width"
  expect "$name" 17 $((51 + 14 + 60)) "$current_cell" "size $name keeps the current cell first"
done
click_at $((W - 101)) 25  # back to M

# The second cell (b_green.png) opens in the viewer.
click_at $((14 + 207 + 97)) $((51 + 14 + 70))
expect opened $((W / 2)) $(((H - 96) / 2)) "48 160 64" "a click on a cell opens its file"

# A double click on the filmstrip's free margin opens the grid on that file.
xdotool mousemove --window "$win" $((W / 2)) $((H - 96 + 4)) click --repeat 2 --delay 80 1
expect from-filmstrip $((14 + 207 + 3)) $((51 + 14 + 100)) "$current_cell" "double click on the filmstrip"

e2e_quit_key "$win" q
e2e_wait_exit 10
[[ $E2E_STATUS == 0 ]] || e2e_fail "q ended with status $E2E_STATUS"
grep -qi '^view_mode *= *grid' "$photos/.kavlu.conf" || e2e_fail "grid view not saved: $(cat "$photos/.kavlu.conf")"

# The folder opens again on the grid, at the file it was left on.
start
expect reopened $((14 + 207 + 3)) $((51 + 14 + 100)) "$current_cell" "folder saved in the grid reopens on it"
e2e_quit_key "$win" q
e2e_wait_exit 10
echo "grid views ok"
