#!/usr/bin/env bash
# Key press to the next picture on screen, for a neighbour the viewer has already decoded in the
# background: kavlo runs full screen under Xvfb (with openbox) on a folder of 24-megapixel JPEGs
# whose centres alternate between two colours; a probe presses Right through the X test extension,
# waits for the centre pixel to change colour, and pauses long enough between presses for the new
# neighbours to be prefetched. Prints every press and the median. The machine's load is printed
# with it, since other programs share the cores.
#
#   bench/key_bench.sh [KAVLO_BINARY] [PRESSES]     (KAVLO_KEY_PAUSE_MS: pause between presses, 5000)
#
# Not run by CI.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
kavlo=${1:-$here/../build/kavlo}
presses=${2:-15}
work=${KAVLO_BENCH_DIR:-/tmp/kavlo-key-bench}
mkdir -p "$work/photos"

# Photos: plasma texture (decodes like a photo) with a coloured block in the middle.
colours=('#ff00ff' '#00ff00' '#ff00ff' '#00ff00')
for i in "${!colours[@]}"; do
  image=$work/photos/photo_$i.jpg
  [[ -s $image ]] && continue
  /usr/bin/convert -seed "$i" -size 6000x4000 plasma:fractal -blur 0x1 \
    -fill "${colours[$i]}" -draw 'rectangle 2600,1700 3400,2300' -quality 92 "$image"
done
rm -f "$work/photos/.kavlu.conf"

cc -O2 -o "$work/screen_probe" "$here/screen_probe.c" -lX11 -lXtst

for n in $(seq 200 299); do [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] || break; done
Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=:$n
for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.05; done
openbox >/dev/null 2>&1 &
wm=$!
export DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
export HOME=$work/home
mkdir -p "$HOME"
sleep 1

"$kavlo" "$work/photos/photo_0.jpg" >/dev/null 2>&1 &
viewer=$!
trap 'kill $viewer $wm $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 100); do xdotool search --onlyvisible --name '^kavlo$' >/dev/null 2>&1 && break; sleep 0.1; done
win=$(xdotool search --onlyvisible --name '^kavlo$' | head -n1)
xdotool windowactivate --sync "$win"
xdotool mousemove 960 540  # away from the bar and the side arrows, which the pointer would show
sleep 3

echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
"$work/screen_probe" keys "$presses" "${KAVLO_KEY_PAUSE_MS:-5000}" 40 255 0 255 0 255 0 | tee "$work/presses.txt"
sort -n -k2 "$work/presses.txt" | awk '{ v[NR] = $2 } END { printf "median key_ms %.2f of %d\n", v[int((NR + 1) / 2)], NR }'
