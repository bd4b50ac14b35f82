#!/usr/bin/env bash
# Where kavlo's start-up goes: spawned full screen under Xvfb (with openbox) as in
# bench/startup_bench.sh, sampled with perf (1 kHz, call graphs, CLOCK_MONOTONIC; nothing added to
# the program) until the screen's centre shows the picture. Prints, in milliseconds from the exec,
# each thread's first and last sample and its CPU time, then the spans of every thread
# (bench/thread_timeline.py) with the window and the picture appearing among them. perf slows the
# program down (the spans are longer than without it); the order of what waits for what holds.
#
#   bench/startup_timeline.sh [KAVLO_BINARY] [small]     (small: the 640x480 JPEG, else 24 MP)
#
# MIN_CPU_MS (default 3) hides the spans with fewer samples. Not run by CI.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kavlo=$(realpath "${1:-$here/../build/kavlo}")
work=${KAVLO_BENCH_DIR:-/tmp/kavlo-startup-bench}
min_cpu=${MIN_CPU_MS:-3}
mkdir -p "$work"
source "$here/lib.sh"
startup_photos "$work"
picture=$work/photo_24mp.jpg
[[ ${2:-} == small ]] && picture=$work/photo_640x480.jpg
cc -O2 -o "$work/screen_probe" "$here/screen_probe.c" -lX11 -lXtst

export E2E_SCREEN=1920x1080x24  # read when the server starts, not while sourcing
source "$here/../tests/e2e/lib.sh"
e2e_start_x --wm
sleep 0.5
echo "load at start: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"

# A run without perf first: the figures to compare the traced run with.
plain=$("$work/screen_probe" spawn 255 0 255 40 20000 -- "$kavlo" "$picture" 2>/dev/null || true)
echo "without perf: window $(awk '/^window/{print $2}' <<<"$plain") ms, picture $(awk '/^image/{print $2}' <<<"$plain") ms after the spawn"
sleep 0.3

traced=$("$work/screen_probe" spawn --clock 255 0 255 40 20000 -- \
  perf record -q -k CLOCK_MONOTONIC -e cpu-clock -F 1000 --call-graph dwarf,8192 -o "$E2E_TMP/perf.data" \
  -- "$kavlo" "$picture" 2>/dev/null || true)
sleep 0.5
perf script -i "$E2E_TMP/perf.data" -F comm,tid,time,ip,sym,dso >"$E2E_TMP/perf.txt" 2>/dev/null
spawn=$(awk '/^spawn/{print $2}' <<<"$traced")
window=$(awk '/^window/{print $2}' <<<"$traced")
image=$(awk '/^image/{print $2}' <<<"$traced")
# The exec: kavlo's first sample (perf itself starts before it).
exec_ms=$(awk -v name="$(basename "$kavlo")" '$1 == name && $3 ~ /:$/ {sub(":", "", $3); printf "%.1f", $3 * 1e3; exit}' "$E2E_TMP/perf.txt")
at() { awk -v s="$spawn" -v d="$1" 'BEGIN { printf "%.1f", s + d }'; }
echo "with perf: exec $(awk -v e="$exec_ms" -v s="$spawn" 'BEGIN { printf "%.0f", e - s }') ms after the spawn;" \
  "from the exec: window $(awk -v w="$(at "$window")" -v e="$exec_ms" 'BEGIN { printf "%.0f", w - e }') ms," \
  "picture $(awk -v i="$(at "$image")" -v e="$exec_ms" 'BEGIN { printf "%.0f", i - e }') ms"

python3 "$here/thread_timeline.py" "$E2E_TMP/perf.txt" "$(basename "$kavlo")" "$exec_ms" "$(at "$((${image%.*} + 50))")" \
  "$(at "$window")=window on screen" "$(at "$image")=picture on screen" >"$E2E_TMP/spans.txt"
echo "threads (ms from the exec): first sample, last sample, CPU ms"
awk 'NR > 1 && $3 ~ /^[0-9]+$/ { t = $4; if (!(t in first)) { first[t] = $1; order[++n] = t } last[t] = $1 + $2; cpu[t] += $3 }
     END { for (i = 1; i <= n; ++i) printf "  %-24s %6d %6d %6d\n", order[i], first[order[i]], last[order[i]], cpu[order[i]] }' "$E2E_TMP/spans.txt"
echo "spans with at least $min_cpu ms on a CPU:"
awk -v m="$min_cpu" 'NR == 1 || /----/ || $3 >= m' "$E2E_TMP/spans.txt" | cut -c1-170
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
