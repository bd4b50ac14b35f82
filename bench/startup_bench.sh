#!/usr/bin/env bash
# Start-up time to the first frame showing a 24-megapixel JPEG, measured from outside: each viewer
# is spawned full screen under Xvfb (with openbox) and the screen's centre pixel is polled until it
# shows the image's centre colour (for kavlo that is its first look, a quarter-size decode that
# the full picture replaces a few tenths of a second later). kavlo runs next to nsxiv, feh and eog
# on the same image in the same run; the medians of several runs are printed. Then kavlo's idle
# CPU use with the image on screen, and its input-to-screen latency (pointer into the side arrow
# until the arrow changes), which bounds the frame time.
#
#   bench/startup_bench.sh [KAVLO_BINARY] [RUNS]
#
# Not run by CI. Installs nsxiv, feh and eog with apt-get when they are missing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
kavlo=${1:-$here/../build/kavlo}
runs=${2:-7}
work=${KAVLO_BENCH_DIR:-/tmp/kavlo-startup-bench}
mkdir -p "$work"

missing=()
for tool in nsxiv feh eog; do command -v "$tool" >/dev/null || missing+=("$tool"); done
if ((${#missing[@]})); then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The photo: a plasma texture (decodes like a photo, not like flat colour) with a magenta block
# in the middle, so the centre pixel tells when the image itself is on screen.
image=$work/photo_24mp.jpg
if [[ ! -s $image ]]; then
  /usr/bin/convert -seed 7 -size 6000x4000 plasma:fractal -blur 0x1 \
    -fill '#ff00ff' -draw 'rectangle 2600,1700 3400,2300' -quality 92 "$image"
fi

cc -O2 -o "$work/startup_probe" "$here/startup_probe.c" -lX11

for n in $(seq 200 299); do [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] || break; done
Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=:$n
for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.05; done
openbox >/dev/null 2>&1 &
wm=$!
trap 'kill $wm $xvfb 2>/dev/null || true' EXIT
sleep 1

# No session bus: nothing starts daemons that outlive the viewers.
export DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
export HOME=$work/home
mkdir -p "$HOME"

probe() { "$work/startup_probe" "$@"; }
# Magenta, allowing for JPEG and scaling.
target=(255 0 255 40 20000)

declare -A commands=(
  [kavlo]="$kavlo $image"
  [nsxiv]="nsxiv -f -s f $image"
  [feh]="feh -F $image"
  [eog]="eog -f $image"
)
order=(kavlo nsxiv feh eog)
declare -A image_times window_times

for ((i = 0; i < runs; i++)); do
  for name in "${order[@]}"; do
    out=$(probe "${target[@]}" -- ${commands[$name]} 2>/dev/null || true)
    window_times[$name]+="$(awk '/^window/{print $2}' <<<"$out") "
    image_times[$name]+="$(awk '/^image/{print $2}' <<<"$out") "
    sleep 0.3
  done
done

median() { tr ' ' '\n' | awk 'NF && $1 >= 0' | sort -n | awk '{v[NR]=$1} END {if (NR == 0) print "-"; else if (NR % 2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }

echo "Time to the first frame showing a 6000x4000 JPEG (q92), full screen 1920x1080, median of $runs runs:"
printf '  %-6s %12s %14s   %s\n' viewer "image (ms)" "window (ms)" "all image times"
for name in "${order[@]}"; do
  printf '  %-6s %12s %14s   %s\n' "$name" "$(median <<<"${image_times[$name]}")" \
    "$(median <<<"${window_times[$name]}")" "${image_times[$name]}"
done
k=$(median <<<"${image_times[kavlo]}")
n=$(median <<<"${image_times[nsxiv]}")
if [[ $k != - && $n != - ]]; then
  awk -v k="$k" -v n="$n" 'BEGIN {printf "  kavlo / nsxiv = %.2f (target at most 0.40)\n", k / n}'
fi

echo "kavlo with the image on screen:"
out=$(probe --idle 10 --hover 40 "${target[@]}" -- $kavlo "$image" 2>/dev/null || true)
awk '/^idle_cpu_percent/ {printf "  idle CPU over 10 s: %s %% of one core\n", $2}' <<<"$out"
hover=$(awk '/^hover_ms/ {printf "%s ", $2}' <<<"$out")
echo "  pointer-to-screen latency (ms), median of 40: $(median <<<"$hover")  [$hover]"
