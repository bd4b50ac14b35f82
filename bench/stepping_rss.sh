#!/usr/bin/env bash
# Resident memory while stepping through large photos: kavlo shows a folder of distinct JPEGs of
# the given size under Xvfb with openbox, Right is pressed STEPS times PAUSE_MS apart, and the
# viewer's VmRSS is read after every step. Prints the machine's load, the resident memory at a few
# steps, the largest seen and the peak the kernel recorded (VmHWM).
#
#   bench/stepping_rss.sh [KAVLO_BINARY] [MEGAPIXELS: 24 or 50] [STEPS] [PAUSE_MS]
#
# The photos are made once into $KAVLO_BENCH_DIR (default /tmp/kavlo-rss-bench). Not run by CI.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kavlo=$(realpath "${1:-$here/../build/kavlo}")
megapixels=${2:-24}
steps=${3:-100}
pause_ms=${4:-700}
case $megapixels in
  24) size=6000x4000 ;;
  50) size=8660x5774 ;;
  *) echo "megapixels: 24 or 50" >&2; exit 2 ;;
esac
work=${KAVLO_BENCH_DIR:-/tmp/kavlo-rss-bench}/$megapixels
photos=12
mkdir -p "$work"
source "$here/../tests/e2e/lib.sh"

# One plasma texture (it decodes like a photo), shifted in hue for each file so no two are equal.
base=$work/base.png
[[ -s $base ]] || /usr/bin/convert -seed 1 -size "$size" plasma:fractal -blur 0x1 "$base"
for ((i = 0; i < photos; ++i)); do
  photo=$work/photo_$(printf %02d "$i").jpg
  [[ -s $photo ]] || /usr/bin/convert "$base" -modulate 100,100,$((50 + i * 9)) -quality 90 "$photo"
done
rm -f "$work/.kavlu.conf" "$work/.kavlo_thumbs.db"

e2e_start_x --wm
export HOME=$E2E_TMP/home
mkdir -p "$HOME"
e2e_run "$kavlo" "$work/photo_00.jpg"
win=$(e2e_find_window kavlo)
e2e_focus "$win"
sleep 3  # the first picture and its neighbours are decoded meanwhile

rss_mb() { awk -v key="$1:" '$1 == key { printf "%d", $2 / 1024 }' "/proc/$E2E_PID/status"; }
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores; ${megapixels} MP, $steps steps ${pause_ms} ms apart"
echo "after start: $(rss_mb VmRSS) MB"
largest=0
pause=$(awk -v ms="$pause_ms" 'BEGIN { printf "%.3f", ms / 1000 }')
for ((s = 1; s <= steps; ++s)); do
  xdotool key --window "$win" Right
  sleep "$pause"
  rss=$(rss_mb VmRSS)
  ((rss > largest)) && largest=$rss
  case $s in 1 | 5 | 10 | 25 | 50 | 75 | 100) echo "step $s: $rss MB" ;; esac
done
echo "largest after a step: $largest MB; peak (VmHWM): $(rss_mb VmHWM) MB"
