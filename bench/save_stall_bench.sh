#!/usr/bin/env bash
# The longest UI-thread frame around an orientation save of a 24 MP JPEG, for this tree and for
# an earlier commit (default: main) built beside it from the same bench source, in one run with
# the machine's load stated.
#
#   bench/save_stall_bench.sh [EARLIER_COMMIT]
#
# Builds into $KAVLO_BENCH_DIR (default /tmp/kavlo-save-bench). Not run by CI.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
earlier=${1:-main}
work=${KAVLO_BENCH_DIR:-/tmp/kavlo-save-bench}
export KAVLO_BENCH_DIR=$work
mkdir -p "$work"

configure_and_build() {  # source folder, build folder
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null
  cmake --build "$2" --target save_stall_bench >/dev/null
}

rm -rf "$work/earlier-src"
mkdir -p "$work/earlier-src"
git -C "$here" archive "$earlier" | tar -x -C "$work/earlier-src"
cp "$here/bench/save_stall_bench.cpp" "$here/bench/bench_photo.h" "$work/earlier-src/bench/"
configure_and_build "$work/earlier-src" "$work/earlier-build"
configure_and_build "$here" "$work/this-build"

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for side in earlier this; do
  label=$([[ $side == earlier ]] && echo "$earlier ($(git -C "$here" rev-parse --short "$earlier"))" || echo "this tree")
  echo "== $label"
  "$work/$side-build/bench/save_stall_bench" --benchmark_counters_tabular=true 2>&1 | grep -E "^(BM_|Benchmark|-)"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
