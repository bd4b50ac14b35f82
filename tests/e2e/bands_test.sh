#!/usr/bin/env bash
# A 24-megapixel picture zoomed past 100 % is drawn from band textures: where two bands meet,
# linear filtering must blend the rows as it does inside a band. The picture has a sharp edge
# inside a band and one on the boundary between two bands; enlarged, both must be blurred over as
# many rows, with no foreign row (a gap) anywhere.
# Arguments: the kavlo binary and the fixture folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

cp "$1" "$E2E_TMP/kavlo"
kavlo=$E2E_TMP/kavlo
shots=${KAVLO_E2E_SHOTS:-$E2E_TMP}

# Bands of a 6000-wide picture hold 41 rows each (1 MiB with a row of each neighbour), so 2091
# is where the 51st band ends and 2071 lies in its middle; the picture's centre, drawn in the
# view's centre.
inner=2071 boundary=2091
folder=$E2E_TMP/edge
mkdir -p "$folder"
/usr/bin/convert -size 6000x$((2 * boundary)) xc:'rgb(200,40,40)' +antialias -fill 'rgb(40,200,40)' \
  -draw "rectangle 0,$inner 5999,$((boundary - 1))" "$folder/edge.png"

e2e_start_x --wm
e2e_run "$kavlo" "$folder"
win=$(e2e_find_window kavlo)
sleep 3  # decoded and shown
e2e_focus "$win"
read -r X Y WIDTH HEIGHT <<<"$(e2e_geometry "$win")"
xdotool key --window "$win" 1  # 100 %, the picture's centre in the view's
sleep 1
xdotool key --window "$win" --delay 40 --repeat 32 Up  # about 4 x
sleep 3  # all bands up
e2e_screenshot "$shots/bands-zoomed.png"
kill "$E2E_PID"
e2e_wait_exit 10

# "R G B" of each row of one column across both edges, away from the status text in the middle.
cx=$((X + WIDTH / 2 - 250)) cy=$((Y + (HEIGHT - 96) / 2))
top=$((cy - 300)) rows=400
mapfile -t colour < <(/usr/bin/convert "$shots/bands-zoomed.png" -crop "1x${rows}+${cx}+${top}" +repage -depth 8 txt:- |
  sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/\1 \2 \3/p')
((${#colour[@]} == rows)) || e2e_fail "read ${#colour[@]} rows of the screenshot, expected $rows"
green() { local r g b; read -r r g b <<<"${colour[$1]}"; echo "$g"; }

# Every row is the red, the green or a blend of the two: red + green stays 240, blue 40.
for ((i = 0; i < rows; ++i)); do
  read -r r g b <<<"${colour[$i]}"
  ((r + g >= 230 && r + g <= 250 && b >= 34 && b <= 46)) ||
    e2e_fail "row $((top + i)) is ($r $g $b): neither picture colour nor a blend of them"
done
# The rows blended at the edge ROW's end: from the first row of the other colour on.
blended_at() {  # blended_at ROW
  local i=$1 n=0 g
  while ((i < rows)); do
    g=$(green "$i")
    ((g > 50 && g < 190)) || break
    ((n += 1, i += 1))
  done
  echo "$n"
}
into=-1 out=-1
for ((i = 0; i < rows; ++i)); do
  g=$(green "$i")
  ((into < 0 && g > 50)) && into=$i
  ((into >= 0 && out < 0 && g < 190 && i > into + 8)) && out=$i
done
((into >= 0 && out >= 0)) || e2e_fail "the green band is not in the view (rows $into to $out)"
n_inner=$(blended_at "$into") n_boundary=$(blended_at "$out")
echo "blended rows: inside $n_inner, at the boundary $n_boundary"
# About 4 rows at 4 x; the screen copy enlarged would blur it over some 16.
((n_inner >= 2 && n_inner <= 6)) || e2e_fail "the edge inside a band is blended over $n_inner rows, not about 4"
((n_boundary >= n_inner - 1 && n_boundary <= n_inner + 1)) ||
  e2e_fail "the edge inside a band is blended over $n_inner rows, the one at the band boundary over $n_boundary"

echo "bands e2e: ok"
