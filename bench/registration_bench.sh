#!/usr/bin/env bash
# Wall time of `kavlo --register` and `kavlo --unregister` (process start included), each run on
# a fresh profile: HOME, XDG_CONFIG_HOME and XDG_DATA_HOME in a temporary folder on the same
# disk as the build. Prints the median of RUNS runs in milliseconds. Give another binary (an
# older build) to compare.
#
#   bench/registration_bench.sh [KAVLO_BINARY] [RUNS]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
kavlo=${1:-$here/../build/kavlo}
runs=${2:-21}
work=$(mktemp -d "${KAVLO_BENCH_DIR:-$here/../build}/registration-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

run_ms() {  # option
  local start end
  start=$(date +%s%N)
  HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
    "$kavlo" "$1" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}

register=() unregister=() help=()
for ((i = 0; i < runs; i++)); do
  rm -rf "$work/home"
  mkdir -p "$work/home"
  help+=("$(run_ms --help)")
  register+=("$(run_ms --register)")
  unregister+=("$(run_ms --unregister)")
done
us_to_ms() { awk '{printf "%.1f\n", $1 / 1000}'; }
echo "binary: $kavlo ($runs runs, load average $(cut -d' ' -f1-3 /proc/loadavg))"
echo "  --help (process start only): $(printf '%s\n' "${help[@]}" | median | us_to_ms) ms"
echo "  --register:                  $(printf '%s\n' "${register[@]}" | median | us_to_ms) ms"
echo "  --unregister:                $(printf '%s\n' "${unregister[@]}" | median | us_to_ms) ms"
