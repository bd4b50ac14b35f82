#!/usr/bin/env bash
# The picture of a file opened at start-up, from its first appearance (drawn through the window
# system while the GL renderer is still being set up) through the first frames: at each watched
# pixel the screen goes from what was there (or the window's background, before the picture is
# painted) straight to the right colour and keeps it. A black, empty ("Loading") or wrongly placed
# frame in between would show at one of them.
# Arguments: the kavlo binary and the fixture folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
# A private copy of the program, so that the geometry it saves and reads stays in the temporary
# folder.
e2e_copy_program "$1" "$E2E_TMP"

# Copies: the viewer keeps its folder settings beside the pictures.
pictures=$E2E_TMP/pictures
mkdir -p "$pictures/photos24"
cp "$2/app/framed.png" "$pictures/"
cp "$2/app/photos24/p1.jpg" "$pictures/photos24/"
probe=$E2E_TMP/screen_probe
cc -O2 -o "$probe" "$here/../../bench/screen_probe.c" -lX11 -lXtst
e2e_start_x --wm

background="15 17 21"
# file | watched pixels on the 1600x1000 screen as "X Y R G B", separated by commas
cases=(
  # 600x400, not enlarged: centred at 500..1100 x 300..700, its 12-pixel green frame inside.
  "framed.png|800 500 224 32 224, 506 306 48 192 48, 1094 694 48 192 48, 494 294 $background, 1106 706 $background"
  # 6000x4000 (a first look comes first) fitted to 1500x1000 at 50..1550; red at the top to blue
  # at the bottom. Clear of the side arrows, which come with the first frame.
  "photos24/p1.jpg|800 500 112 32 112, 60 300 144 32 80, 800 20 190 32 34, 40 300 $background, 1560 300 $background"
)

for entry in "${cases[@]}"; do
  file=${entry%%|*}
  IFS=, read -ra points <<<"${entry#*|}"
  coords=()
  for point in "${points[@]}"; do
    read -r x y _ <<<"$point"
    coords+=("$x" "$y")
  done
  trace=$("$probe" trace 5000 "${coords[@]}" -- "$E2E_TMP/kavlo" "$pictures/$file")
  for point in "${points[@]}"; do
    read -r x y r g b <<<"$point"
    # Every colour after the one before the start, in order; the window's own background may
    # come first, until the picture is painted, but never after it.
    seen=$(awk -v x="$x" -v y="$y" '$1 > 0 && $2 == x && $3 == y {print $4}' <<<"$trace")
    [[ -n $seen ]] || e2e_fail "$file: nothing appeared at $x,$y"
    read -r first rest <<<"$(tr '\n' ' ' <<<"$seen")"
    [[ $first == 0f1115 && -n $rest ]] && seen=$rest
    for hex in $seen; do
      got="$((16#${hex:0:2})) $((16#${hex:2:2})) $((16#${hex:4:2}))"
      e2e_rgb_near "$got" "$r $g $b" 10 ||
        e2e_fail "$file: at $x,$y the screen showed $got on the way to $r $g $b (all: $(tr '\n' ' ' <<<"$seen"))"
    done
  done
done
echo "early picture e2e: ok"
