#!/usr/bin/env bash
# Exit time: from the close request (Alt+F4 through openbox, under Xvfb) to the end of the process,
# with a folder of 24-megapixel JPEGs open and its neighbours decoded into the cache, next to a
# folder of small pictures. Each run checks that the folder settings and the window geometry were
# written. Prints the median, the least and the largest of RUNS runs for each folder.
#
#   bench/exit_bench.sh [KAVLO_BINARY] [RUNS]
#
# Not run by CI. State the machine's load with the figures (printed at the end).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
binary=${1:-$here/../build/kavlo}
runs=${2:-7}
work=${KAVLO_BENCH_DIR:-/tmp/kavlo-exit-bench}
mkdir -p "$work/large" "$work/small"

# Gradients with noise: they decode like photos; each file has colours of its own.
for i in 1 2 3 4 5 6 7 8; do
  [[ -s $work/large/IMG_$i.jpg ]] ||
    /usr/bin/convert -size 6000x4000 "gradient:#${i}0a040-#20${i}0f0" -attenuate 0.3 +noise Uniform \
      -quality 90 "$work/large/IMG_$i.jpg" &
  [[ -s $work/small/IMG_$i.jpg ]] ||
    /usr/bin/convert -size 800x600 "gradient:#${i}0a040-#20${i}0f0" -quality 90 "$work/small/IMG_$i.jpg"
done
wait

# A private copy of the program: its geometry file is written next to it.
source "$here/lib.sh"
copy_kavlo "$binary" "$work/kavlo"
kavlo=$work/kavlo

for n in $(seq 200 299); do [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] || break; done
Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=:$n
for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.05; done
openbox >/dev/null 2>&1 &
wm=$!
trap 'kill $wm $xvfb 2>/dev/null || true' EXIT
sleep 1
export DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
export HOME=$work/home
mkdir -p "$HOME"

source "$here/lib.sh"

one_run() {  # folder -> prints the close-to-exit time in ms
  local folder=$1 pid win t0 t1
  rm -f "$folder/.kavlu.conf" "$work/kavlo.conf"
  "$kavlo" "$folder" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    win=$(xdotool search --onlyvisible --name '^kavlo$' 2>/dev/null | head -n1 || true)
    [[ -n $win ]] && break
    sleep 0.1
  done
  wait_idle "$pid" 60
  xdotool windowactivate --sync "$win"
  t0=$EPOCHREALTIME
  xdotool key alt+F4
  wait "$pid" || true
  t1=$EPOCHREALTIME
  grep -q '^last_opened_file = IMG_1.jpg$' "$folder/.kavlu.conf" || { echo "folder settings not saved" >&2; exit 1; }
  grep -q '^width = ' "$work/kavlo.conf" || { echo "geometry not saved" >&2; exit 1; }
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.0f\n", (b - a) * 1000 }'
}

summary() { sort -n | awk '{v[NR]=$1} END {m = NR % 2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2; printf "median %s, least %s, largest %s", m, v[1], v[NR]}'; }

for kind in large small; do
  times=()
  for ((i = 0; i < runs; i++)); do times+=("$(one_run "$work/$kind")"); done
  label=$([[ $kind == large ]] && echo "6000x4000 JPEGs" || echo "800x600 JPEGs  ")
  echo "close request to exit, folder of 8 $label (ms): $(printf '%s\n' "${times[@]}" | summary)  [${times[*]}]"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
