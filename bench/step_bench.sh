#!/usr/bin/env bash
# Click-to-picture time for a neighbour that is already decoded: kavlo shows a folder of three
# pictures (800 x 600 PNGs, or JPEGs of the size given, such as 6000x4000 for 24 MP photos) in its
# normal window under Xvfb with openbox; the pointer rests on the right side arrow and is clicked
# once a step, and the view centre is polled until it shows the next picture's colour. Prints
# each step's milliseconds, then the median.
#
#   bench/step_bench.sh [KAVLO_BINARY] [STEPS] [WIDTHxHEIGHT]
#
# Not run by CI.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kavlo=$(realpath "${1:-$here/../build/kavlo}")
steps=${2:-15}
size=${3:-}
source "$here/../tests/e2e/lib.sh"

cc -O2 -o "$E2E_TMP/step_probe" "$here/step_probe.c" -lX11 -lXtst
folder=$E2E_TMP/three
mkdir -p "$folder"
colours=("200,40,40" "40,170,60" "40,60,200")
for i in 0 1 2; do
  if [[ -z $size ]]; then
    /usr/bin/convert -size 800x600 "xc:rgb(${colours[i]})" "$folder/$i.png"
  else
    /usr/bin/convert -size "$size" "xc:rgb(${colours[i]})" -quality 90 "$folder/$i.jpg"
  fi
done

e2e_start_x --wm
source "$here/lib.sh"
copy_kavlo "$kavlo" "$E2E_TMP/kavlo"
e2e_run "$E2E_TMP/kavlo" "$folder"
win=$(e2e_find_window kavlo)
sleep "${SETTLE_SECONDS:-$([[ -z $size ]] && echo 2 || echo 10)}"  # the neighbours are decoded meanwhile
info=$(xwininfo -id "$win")
X=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
Y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
W=$(awk '/^ *Width:/ { print $NF }' <<<"$info")
H=$(awk '/^ *Height:/ { print $NF }' <<<"$info")
cy=$((Y + (H - 96) / 2))
expected=()
for ((s = 1; s <= steps; ++s)); do expected+=("${colours[s % 3]}"); done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
"$E2E_TMP/step_probe" $((X + W - 54)) "$cy" $((X + W / 2)) "$cy" 2000 "${expected[@]}" | tee "$E2E_TMP/times"
sort -n "$E2E_TMP/times" | awk '{ v[NR] = $1 } END { printf "median click to picture: %s ms over %d steps\n", v[int((NR + 1) / 2)], NR }'
