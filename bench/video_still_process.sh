#!/usr/bin/env bash
# What a video still costs when each one is made by a process of its own (as desktop thumbnailers
# do, so that no fault of the media engine reaches the viewer) next to one made inside the running
# program, and ffmpeg making the same still as a process of its own, in the same run.
# Usage: bench/video_still_process.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$1
runs=${2:-10}
bench=$build/bench/video_grab_bench
[[ -x $bench ]] || { echo "build $bench first" >&2; exit 1; }

echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
# The bench makes its 1080p sample on first use; this also warms the file cache.
inside=$("$bench" --benchmark_filter='^BM_grab_video_frame/' --benchmark_format=csv 2>/dev/null |
  awk -F, '/BM_grab_video_frame/ { printf "%.1f", $3 }')
sample=${TMPDIR:-/tmp}/kavlo-bench-1080p.mp4

median_ms() {  # median_ms COMMAND...: the median wall time of RUNS runs of the command
  local times=() start
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    times+=($((($(date +%s%N) - start) / 1000000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}
# One grab per process: the process, libmpv's libraries and its first instance, then the grab.
process=$(median_ms "$bench" --benchmark_filter='^BM_grab_video_frame/' --benchmark_min_time=0)
peer=$(median_ms ffmpeg -v error -i "$sample" -frames:v 1 -s 1920x1080 -pix_fmt rgba -f rawvideo -y /dev/null)

printf '%-44s %8s ms\n' "kavlo still inside the program" "$inside"
printf '%-44s %8s ms\n' "kavlo still in a process of its own" "$process"
printf '%-44s %8s ms\n' "ffmpeg still in a process of its own (peer)" "$peer"
