#!/usr/bin/env bash
# A 24-megapixel picture zoomed past 100 % is drawn from band textures: where two bands meet,
# linear filtering must blend the rows as it does inside a band. The picture has a sharp edge
# inside a band and one on the boundary between two bands; enlarged, both must be blurred over as
# many rows, with no foreign row (a gap) anywhere.
# Arguments: the kavlo binary and the fixture folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

e2e_copy_program "$1" "$E2E_TMP"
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
read -r X Y WIDTH HEIGHT <<<"$(e2e_geometry "$win")"
# A column across both edges, away from the status text in the middle.
cx=$((X + WIDTH / 2 - 250)) cy=$((Y + (HEIGHT - 96) / 2))
top=$((cy - 300)) rows=400

# Zooming before the picture is there would zoom nothing: wait until the picture's red is drawn.
deadline=$((SECONDS + 30))
until e2e_screenshot "$E2E_TMP/first.png" && e2e_rgb_near "$(e2e_pixel "$E2E_TMP/first.png" "$cx" "$top")" "200 40 40" 20; do
  ((SECONDS < deadline)) || e2e_fail "the picture is not on screen after 30 s"
  sleep 0.2
done
e2e_focus "$win"
xdotool key --window "$win" 1  # 100 %, the picture's centre in the view's
xdotool key --window "$win" --delay 40 --repeat 48 Up  # about 5 x

green() { local r g b; read -r r g b <<<"${colour[$1]}"; echo "$g"; }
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
# Whether SHOT shows both edges blended alike; otherwise why not, in $reason.
check_shot() {  # check_shot SHOT
  mapfile -t colour < <(/usr/bin/convert "$1" -crop "1x${rows}+${cx}+${top}" +repage -depth 8 txt:- |
    sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/\1 \2 \3/p')
  ((${#colour[@]} == rows)) || { reason="read ${#colour[@]} rows of the screenshot, expected $rows"; return 1; }
  # Every row is the red, the green or a blend of the two: red + green stays 240, blue 40.
  local i r g b
  into=-1 out=-1
  for ((i = 0; i < rows; ++i)); do
    read -r r g b <<<"${colour[$i]}"
    ((r + g >= 230 && r + g <= 250 && b >= 34 && b <= 46)) ||
      { reason="row $((top + i)) is ($r $g $b): neither picture colour nor a blend of them"; return 1; }
  done
  for ((i = 0; i < rows; ++i)); do
    g=$(green "$i")
    ((into < 0 && g > 50)) && into=$i
    ((into >= 0 && out < 0 && g < 190 && i > into + 8)) && out=$i
  done
  ((into >= 0 && out >= 0)) || { reason="the green band is not in the view (rows $into to $out)"; return 1; }
  # Below 100 % bands are not used, and at it the enlarged screen copy blurs about as much as bands
  # do at 4 x: wait for 4.5 x at least.
  ((2 * (out - into) >= 9 * (boundary - inner))) || { reason="zoomed only to $(((out - into) * 10 / (boundary - inner)))/10 x (green rows $into to $out)"; return 1; }
  n_inner=$(blended_at "$into") n_boundary=$(blended_at "$out")
  # About 5 rows at 5 x; the screen copy enlarged blurs it over some 20, so this also waits for
  # the last band.
  ((n_inner >= 3 && n_inner <= 8)) || { reason="the edge inside a band is blended over $n_inner rows, not about 5"; return 1; }
  ((n_boundary >= n_inner - 1 && n_boundary <= n_inner + 1)) ||
    { reason="the edge inside a band is blended over $n_inner rows, the one at the band boundary over $n_boundary"; return 1; }
}

# A gap or a seam never goes away; a busy machine only makes the zoom and the bands come later.
deadline=$((SECONDS + 60))
until e2e_screenshot "$shots/bands-zoomed.png" && check_shot "$shots/bands-zoomed.png"; do
  ((SECONDS < deadline)) || e2e_fail "$reason"
  sleep 0.5
done
echo "blended rows: inside $n_inner, at the boundary $n_boundary; green over $((out - into)) rows"
e2e_kill "$E2E_PID"
e2e_wait_exit 10
echo "bands e2e: ok"
