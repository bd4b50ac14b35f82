#!/usr/bin/env bash
# What the resident memory of a viewer showing one small picture is made of: the program runs
# full screen under Xvfb (with openbox) on a 640x480 JPEG until it has used no CPU for a second,
# then /proc/PID/smaps is summed by kind of mapping (the GL driver and its LLVM, other libraries,
# the main heap, the arenas of the threads' allocations, thread stacks, other anonymous memory such
# as large allocations). kavlo runs next to nsxiv and the platform's floors (bare: SDL2 and OpenGL
# set up as kavlo does; bare+quad: the same drawing one textured quad through a shader like the
# toolkit renderer's, which any GL drawing costs at least); each program is measured RUNS times
# and the run with the median total is printed. With BEFORE_BINARY, that build of kavlo runs too, in the column "before".
# The GL driver keeps the shaders it compiles in a cache on disk, which a user's later starts find
# filled (a start that compiles pulls in more of LLVM and of the driver): each program first runs
# WARM times unmeasured, 3 by default, since the first frames of kavlo can differ from start to
# start and one start need not compile every variant. KAVLO_BENCH_WARM=0 measures with the cache
# as cold as the first start after installing. With KAVLO_BENCH_LIBRARIES=1 the libraries' share
# follows, library by library, for every program measured.
#
#   bench/memory_bench.sh [KAVLO_BINARY] [RUNS] [BEFORE_BINARY]
#
# Not run by CI. The machine's load is printed with the figures.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
kavlo=${1:-$here/../build/kavlo}
runs=${2:-3}
before=${3:-}
warm=${KAVLO_BENCH_WARM:-3}
work=${KAVLO_BENCH_DIR:-/tmp/kavlo-memory-bench}
mkdir -p "$work"

picture=$work/small_640x480.jpg
[[ -s $picture ]] || /usr/bin/convert -seed 3 -size 640x480 plasma:fractal -quality 92 "$picture"
# shellcheck disable=SC2046
cc -O2 -o "$work/bare_gl_window" "$here/bare_gl_window.c" $(pkg-config --cflags --libs sdl2) -lGL

export E2E_SCREEN=1920x1080x24  # read when the server starts, not while sourcing
source "$here/../tests/e2e/lib.sh"
e2e_start_x --wm

source "$here/lib.sh"
need_viewers nsxiv

# Resident kB by kind of mapping, one "kind kB" line each, then "total kB". Thread stacks are the
# anonymous mappings of the default 8 MiB stack size, thread arenas the anonymous mappings inside
# the 64 MiB reservations glibc makes for them.
breakdown() {
  awk '
    function kind_of(path, start, size_kb) {
      if (path ~ /libLLVM/) return "GL driver: LLVM"
      if (path ~ /(_dri\.so|libgallium|libGL|libglapi|libEGL|libdrm|libgbm)/) return "GL driver: Mesa and GL loader"
      if (path ~ /\.so/) return "other libraries"
      if (path == "[heap]") return "heap (main arena)"
      if (path == "[stack]") return "main thread stack"
      if (path ~ /^\[/) return "kernel mappings"
      if (path ~ /^\/(dev|memfd|SYSV)/ || path ~ /shm/) return "shared memory"
      if (path != "") return "program and other files"
      if (size_kb == 8192) return "thread stacks"
      # glibc reserves 64 MiB, aligned to 64 MiB, for each arena.
      if (size_kb <= 65536 && substr(start, length(start) - 5) == "000000" && substr(start, length(start) - 6, 1) ~ /[048c]/)
        return "thread arenas (malloc)"
      return "other anonymous (large allocations)"
    }
    /^[0-9a-f]+-[0-9a-f]+ / { split($1, range, "-"); start = range[1]; path = NF >= 6 ? $6 : ""; next }
    /^Size:/ { kind = kind_of(path, start, $2); next }
    /^Rss:/ { rss[kind] += $2; total += $2 }
    END {
      for (k in rss) if (rss[k] >= 64) printf "%s\t%d\n", k, rss[k]
      printf "total\t%d\n", total
    }' "/proc/$1/smaps"
}

# Resident kB of each shared library, one "file kB" line each.
by_library() {
  awk '/^[0-9a-f]+-[0-9a-f]+ / {path = NF >= 6 ? $6 : ""; next}
    /^Rss:/ && path ~ /\.so/ {n = path; sub(/.*\//, "", n); rss[n] += $2}
    END {for (n in rss) printf "%s\t%d\n", n, rss[n]}' "/proc/$1/smaps"
}

measure() {  # name command... -> the breakdown of the run with the median total
  local name=$1 i
  shift
  for ((i = -warm; i < runs; i++)); do
    e2e_run "$@"
    sleep 1
    wait_idle "$E2E_PID" 30
    ((i < 0)) || breakdown "$E2E_PID" >"$work/$name.$i"
    ((i < 0)) || by_library "$E2E_PID" >"$work/$name.$i.libraries"
    kill "$E2E_PID"
    wait "$E2E_PID" 2>/dev/null || true
  done
  for ((i = 0; i < runs; i++)); do echo "$(awk -F'\t' '$1 == "total" {print $2}' "$work/$name.$i") $i"; done |
    sort -n | awk -v m=$(((runs + 1) / 2)) 'NR == m {print $2}' >"$work/$name.median"
}

names=(kavlo)
measure kavlo "$kavlo" "$picture"
if [[ -n $before ]]; then
  names+=(before)
  measure before "$before" "$picture"
fi
names+=(nsxiv bare bare+quad)
measure nsxiv nsxiv -f -s f "$picture"
measure bare "$work/bare_gl_window" 0 0 0
measure bare+quad "$work/bare_gl_window" 0 0 0 quad

# table HEADING SUFFIX DIVISOR FORMAT: one row for each line of stdin (a first column of the
# median runs' files ending in SUFFIX), one column a program.
table() {
  local heading=$1 suffix=$2 divisor=$3 format=$4 row name
  printf '  %-38s' "$heading"
  for name in "${names[@]}"; do printf '%10s' "$name"; done
  echo
  while read -r row; do
    printf '  %-38s' "$row"
    for name in "${names[@]}"; do
      awk -F'\t' -v r="$row" -v d="$divisor" -v f="$format" '$1 == r {v = $2} END {printf f, v / d}' \
        "$work/$name.$(<"$work/$name.median")$suffix"
    done
    echo
  done
}
medians() { for name in "${names[@]}"; do cat "$work/$name.$(<"$work/$name.median")$1"; done; }

echo "Resident memory (MB) with a 640x480 JPEG on screen, full screen 1920x1080, the median of $runs runs" \
  "after $warm to fill the shader cache:"
{
  medians "" | awk -F'\t' '!seen[$1]++ && $1 != "total" {print $1}'
  echo total
} | table kind "" 1024 "%10.1f"
if [[ ${KAVLO_BENCH_LIBRARIES:-0} == 1 ]]; then
  echo "Resident memory (kB) of each library of 64 kB or more, in the same runs:"
  medians .libraries | awk -F'\t' '$2 >= 64 {print $1}' | sort -u | table library .libraries 1 "%10d"
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
