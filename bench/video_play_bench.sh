#!/usr/bin/env bash
# Full-screen playback of a 1080p30 H.264 clip on a 1920x1080 Xvfb with openbox and Mesa's
# software OpenGL: the CPU the player uses (and the X server's) while it plays, and the frames it
# puts on screen next to the clip's own frames over the same time; for kavlo, for an earlier kavlo
# binary when given (the path before this one), and for mpv drawing with OpenGL on the same
# software renderer (`mpv --vo=gpu --gpu-sw=yes`).
#
#   bench/video_play_bench.sh [KAVLO_BINARY] [SECONDS] [EARLIER_KAVLO_BINARY]
#
# The clip (SECONDS + 3 s long, SECONDS by default 20, a frame counter burned in so that a screenshot tells
# which frame is up) is kept in KAVLO_BENCH_DIR (default /tmp/kavlo-video-play-bench). Frames
# shown are the screen updates that bench/damage_probe.c counts from 2 s into the clip until the
# screen is still after its end; the clip's frames over that time are 30 a second. The CPU is
# taken over SECONDS - 4 s of that. Updates of the
# player's own (its control bar hiding, the time it shows) can add one or two. Not run by CI. The
# machine's load is printed at the start and the end.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kavlo_built=$(realpath "${1:-$here/../build/kavlo}")
seconds=${2:-20}
earlier=${3:+$(realpath "$3")}
work=${KAVLO_BENCH_DIR:-/tmp/kavlo-video-play-bench}
warmup=3
source "$here/lib.sh"
need_viewers mpv openbox xdotool ffmpeg
export E2E_SCREEN=1920x1080x24
source "$here/../tests/e2e/lib.sh"
mkdir -p "$work"
echo "load at start: $(uptime)"

clip=$work/counter_1080p30_$((seconds + warmup))s.mp4
if [[ ! -s $clip ]]; then
  ffmpeg -v error -y -f lavfi -i "testsrc2=s=1920x1080:r=30:d=$((seconds + warmup))" \
    -vf "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:text='%{frame_num}':x=60:y=60:fontsize=160:fontcolor=white:box=1:boxcolor=black" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p "$clip.part.mp4"
  mv "$clip.part.mp4" "$clip"
fi

e2e_start_x --wm
cc -O2 -o "$E2E_TMP/damage_probe" "$here/damage_probe.c" -lX11 -lXdamage

# The binaries run from copies: their window geometry file is written beside them.
copy_kavlo "$kavlo_built" "$E2E_TMP/kavlo"
[[ -n $earlier ]] && copy_kavlo "$earlier" "$E2E_TMP/earlier/kavlo"

# full_screen WINDOW: asks for full screen (F11) until the window fills the screen.
full_screen() {
  [[ $(e2e_geometry "$1") == "0 0 1920 1080" ]] && return 0
  xdotool key --window "$1" F11
  sleep 0.5
  [[ $(e2e_geometry "$1") == "0 0 1920 1080" ]]
}

# play NAME: starts the player on the clip full screen, measures, stops it and prints a row.
play() {
  local name=$1 window
  case $name in
    kavlo) e2e_run "$E2E_TMP/kavlo" "$clip" ;;
    kavlo-earlier) e2e_run "$E2E_TMP/earlier/kavlo" "$clip" ;;
    mpv) e2e_run mpv --no-config --vo=gpu --gpu-sw=yes --hwdec=no --ao=null --fs --osc=no "$clip" ;;
  esac
  window=$(xdotool search --sync --onlyvisible --pid "$E2E_PID" | head -n1)
  if [[ $name != mpv ]]; then
    e2e_focus "$window"
    e2e_wait_until 20 "$name did not go full screen" full_screen "$window"
  fi
  # The frames from 2 s into the clip until the screen is still after its end; the CPU over
  # SECONDS - 4 s from 3 s in.
  sleep $((warmup - 1))
  "$E2E_TMP/damage_probe" -- sleep 1 >"$E2E_TMP/probe.out" &
  local probe=$! xvfb=${E2E_PIDS[0]} p0 x0 t0 p1 x1 t1
  sleep 1
  p0=$(cpu_ticks "$E2E_PID") x0=$(cpu_ticks "$xvfb") t0=$(date +%s.%N)
  sleep $((seconds - 4))
  p1=$(cpu_ticks "$E2E_PID") x1=$(cpu_ticks "$xvfb") t1=$(date +%s.%N)
  e2e_screenshot "$work/last_$name.png"
  wait "$probe"
  kill "$E2E_PID" 2>/dev/null || true
  wait "$E2E_PID" 2>/dev/null || true
  awk -v n="$name" -v p=$((p1 - p0)) -v x=$((x1 - x0)) -v hz="$(getconf CLK_TCK)" -v t0="$t0" -v t1="$t1" \
    -v f="$(awk '/^frames/ {print $2}' "$E2E_TMP/probe.out")" -v s="$(awk '/^seconds/ {print $2}' "$E2E_TMP/probe.out")" \
    'BEGIN { printf "%-14s cpu %6.1f %%   Xvfb %5.1f %%   frames shown %5d of %5d\n", n, 100 * p / hz / (t1 - t0), 100 * x / hz / (t1 - t0), f, 30 * s }'
}

players=(kavlo)
[[ -n $earlier ]] && players+=(kavlo-earlier)
players+=(mpv)
echo "clip: $clip ($((30 * (seconds + warmup))) frames, 1920x1080, 30 per second)"
for name in "${players[@]}"; do play "$name"; done
echo "screens at the end: $work/last_*.png"
echo "load at end: $(uptime)"
