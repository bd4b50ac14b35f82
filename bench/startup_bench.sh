#!/usr/bin/env bash
# Start-up time to the first frame showing a picture, measured from outside: each program is
# spawned full screen under Xvfb (with openbox) and the screen's centre pixel is polled until it
# shows the picture's centre colour (for kavlo and a large photo that is its first look, a reduced
# decode that the full picture replaces a few tenths of a second later; on X11 kavlo draws it
# through the window system before its GL renderer is ready, so that is what the probe sees). Two
# pictures, a 24-megapixel JPEG and a 640x480 one; kavlo runs next to nsxiv, feh, eog and the
# platform's floor (bare: SDL2 and OpenGL set up as kavlo does, clearing the window to the
# picture's centre colour) in the same run; the medians of several runs are printed. Then kavlo's
# idle CPU use with the photo on screen, and its input-to-screen latency (pointer into the side
# arrow until the arrow changes), which bounds the frame time.
#
#   bench/startup_bench.sh [KAVLO_BINARY] [RUNS]     (STRESS=N: N stress-ng CPU workers meanwhile)
#
# BEFORE=OTHER_KAVLO_BINARY adds a row "before" for an older build in the same run.
#
# Not run by CI. Installs nsxiv, feh and eog with apt-get when they are missing. The machine's load
# is printed with the figures.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
kavlo=${1:-$here/../build/kavlo}
runs=${2:-7}
work=${KAVLO_BENCH_DIR:-/tmp/kavlo-startup-bench}
mkdir -p "$work"

source "$here/lib.sh"
need_viewers nsxiv feh eog
startup_photos "$work"
image=$work/photo_24mp.jpg
small=$work/photo_640x480.jpg

cc -O2 -o "$work/screen_probe" "$here/screen_probe.c" -lX11 -lXtst
# shellcheck disable=SC2046
cc -O2 -o "$work/bare_gl_window" "$here/bare_gl_window.c" $(pkg-config --cflags --libs sdl2) -lGL

# No session bus: nothing starts daemons that outlive the viewers.
# Exported: the server is started by e2e_start_x, after the sourcing.
export E2E_SCREEN=1920x1080x24
source "$here/../tests/e2e/lib.sh"
e2e_start_x --wm
sleep 0.5
if [[ -n ${STRESS:-} ]]; then
  stress-ng --cpu "$STRESS" --quiet >/dev/null 2>&1 &
  E2E_PIDS+=("$!")
  sleep 1
fi

probe() { "$work/screen_probe" spawn "$@"; }
# Magenta, allowing for JPEG and scaling.
target=(255 0 255 40 20000)

median() { tr ' ' '\n' | awk 'NF && $1 >= 0' | sort -n | awk '{v[NR]=$1} END {if (NR == 0) print "-"; else if (NR % 2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }

order=(kavlo ${BEFORE:+before} nsxiv bare feh eog)
for picture in "$image" "$small"; do
  declare -A commands=(
    [kavlo]="$kavlo $picture"
    [before]="${BEFORE:-} $picture"
    [nsxiv]="nsxiv -f -s f $picture"
    [bare]="$work/bare_gl_window 255 0 255"
    [feh]="feh -F $picture"
    [eog]="eog -f $picture"
  )
  declare -A image_times=() window_times=()
  for ((i = 0; i < runs; i++)); do
    for name in "${order[@]}"; do
      out=$(probe "${target[@]}" -- ${commands[$name]} 2>/dev/null || true)
      window_times[$name]+="$(awk '/^window/{print $2}' <<<"$out") "
      image_times[$name]+="$(awk '/^image/{print $2}' <<<"$out") "
      sleep 0.3
    done
  done

  echo "Time to the first frame showing $(identify -format '%wx%h' "$picture") JPEG (q92), full screen 1920x1080, median of $runs runs:"
  printf '  %-6s %12s %14s   %s\n' program "image (ms)" "window (ms)" "all image times"
  for name in "${order[@]}"; do
    printf '  %-6s %12s %14s   %s\n' "$name" "$(median <<<"${image_times[$name]}")" \
      "$(median <<<"${window_times[$name]}")" "${image_times[$name]}"
  done
  k=$(median <<<"${image_times[kavlo]}")
  n=$(median <<<"${image_times[nsxiv]}")
  b=$(median <<<"${image_times[bare]}")
  if [[ $k != - && $n != - && $b != - ]]; then
    awk -v k="$k" -v n="$n" -v b="$b" 'BEGIN {printf "  kavlo / nsxiv = %.2f; kavlo above the bare floor: %.0f ms (target at most 120)\n", k / n, k - b}'
  fi
done

echo "kavlo with the photo on screen:"
out=$(probe --idle 10 --hover 40 "${target[@]}" -- $kavlo "$image" 2>/dev/null || true)
awk '/^idle_cpu_percent/ {printf "  idle CPU over 10 s: %s %% of one core\n", $2}' <<<"$out"
hover=$(awk '/^hover_ms/ {printf "%s ", $2}' <<<"$out")
echo "  pointer-to-screen latency (ms), median of 40: $(median <<<"$hover")  [$hover]"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores${STRESS:+, $STRESS stress-ng CPU workers}"
