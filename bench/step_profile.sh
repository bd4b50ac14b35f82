#!/usr/bin/env bash
# Where the UI thread's time goes in a step onto a prefetched neighbour: kavlo runs full screen
# under Xvfb (with openbox) on a folder of large JPEGs, only its main thread is sampled with perf
# (2 kHz, frame-pointer call graphs) while STEPS Space keys go 2.5 s apart, and the hottest
# functions are printed with the samples per step.
#
#   bench/step_profile.sh [KAVLO_BINARY] [FOLDER] [STEPS]
#
# FOLDER defaults to the stepping bench's 24 MP photos (run bench/stepping_bench.sh once to make
# them). Not run by CI. The machine's load is printed with the figures.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kavlo=$(realpath "${1:-$here/../build/kavlo}")
folder=${2:-${KAVLO_BENCH_DIR:-/tmp/kavlo-stepping-bench}/24mp}
steps=${3:-6}
[[ -d $folder ]] || { echo "no folder $folder: run bench/stepping_bench.sh first" >&2; exit 1; }
source "$here/../tests/e2e/lib.sh"

e2e_start_x --wm
e2e_run "$kavlo" "$folder"
win=$(e2e_find_window kavlo)
sleep 4  # the first picture and its neighbours
perf record -q -e cpu-clock -F 2000 -g -t "$E2E_PID" -o "$E2E_TMP/perf.data" 2>/dev/null &
perf_pid=$!
sleep 0.5
for ((i = 0; i < steps; ++i)); do
  xdotool key --window "$win" space
  sleep 2.5
done
kill -INT "$perf_pid"
wait "$perf_pid" || true
kill "$E2E_PID"
e2e_wait_exit 5

samples=$(perf report -i "$E2E_TMP/perf.data" --stdio 2>/dev/null | awk '/^# Samples:/ {print $3}')
echo "UI thread over $steps steps: $samples samples at 2 kHz, $(awk -v s="$samples" -v n="$steps" 'BEGIN { printf "%.1f", s / 2 / n }') ms of CPU a step"
perf report -i "$E2E_TMP/perf.data" --no-children --sort sym --stdio -g none 2>/dev/null | grep '%' | head -15
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
