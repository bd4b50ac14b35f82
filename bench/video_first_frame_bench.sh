#!/usr/bin/env bash
# Time from the start of the program to the first frame of a 4K H.264 clip on screen: each player
# is spawned on the clip under Xvfb (1920x1080, openbox) and the screen's centre pixel is polled
# until it shows the clip's colour (bench/screen_probe.c). kavlo, an earlier kavlo binary when
# given (the path before this one), and mpv drawing with OpenGL on the same software renderer
# (`mpv --vo=gpu --gpu-sw=yes`) in the same run; the medians of several runs.
#
#   bench/video_first_frame_bench.sh [KAVLO_BINARY] [RUNS] [EARLIER_KAVLO_BINARY]
#                                    (STRESS=N: N stress-ng CPU workers meanwhile: a busy machine)
#
# Not run by CI. Installs mpv, openbox, ffmpeg and stress-ng with apt-get when they are missing.
# The machine's load is printed with the figures.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kavlo_built=$(realpath "${1:-$here/../build/kavlo}")
runs=${2:-5}
earlier=${3:+$(realpath "$3")}
work=${KAVLO_BENCH_DIR:-/tmp/kavlo-video-first-frame-bench}
source "$here/lib.sh"
need_viewers mpv openbox xdotool ffmpeg ${STRESS:+stress-ng}
export E2E_SCREEN=1920x1080x24
source "$here/../tests/e2e/lib.sh"
mkdir -p "$work"

# Magenta with grain (so that it decodes like a picture, not like flat colour), 5 s at 30 a second.
clip=$work/magenta_4k.mp4
if [[ ! -s $clip ]]; then
  ffmpeg -v error -y -f lavfi -i "color=c=0xff00ff:s=3840x2160:r=30:d=5,noise=alls=8:allf=t" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p "$clip.part.mp4"
  mv "$clip.part.mp4" "$clip"
fi

e2e_start_x --wm
cc -O2 -o "$E2E_TMP/screen_probe" "$here/screen_probe.c" -lX11 -lXtst
copy_kavlo "$kavlo_built" "$E2E_TMP/kavlo"
[[ -n $earlier ]] && copy_kavlo "$earlier" "$E2E_TMP/earlier/kavlo"
if [[ -n ${STRESS:-} ]]; then
  stress-ng --cpu "$STRESS" --quiet >/dev/null 2>&1 &
  E2E_PIDS+=("$!")
fi

median() { tr ' ' '\n' | awk 'NF && $1 >= 0' | sort -n | awk '{v[NR]=$1} END {if (NR == 0) print "-"; else if (NR % 2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }

players=(kavlo)
[[ -n $earlier ]] && players+=(kavlo-earlier)
players+=(mpv)
declare -A times
for _ in $(seq "$runs"); do
  for name in "${players[@]}"; do
    case $name in
      kavlo) command=("$E2E_TMP/kavlo" "$clip") ;;
      kavlo-earlier) command=("$E2E_TMP/earlier/kavlo" "$clip") ;;
      mpv) command=(mpv --no-config --vo=gpu --gpu-sw=yes --hwdec=no --ao=null --osc=no --pause "$clip") ;;
    esac
    # No thumbnails or settings of an earlier run; the GL driver's shader cache stays, as on a
    # desktop.
    rm -rf "$XDG_CONFIG_HOME/kavlo" "$XDG_CACHE_HOME/kavlo" "$XDG_DATA_HOME/kavlo"
    # The clip's magenta comes out of the decoder as about 255, 40, 255.
    t=$("$E2E_TMP/screen_probe" spawn 255 40 255 30 30000 -- "${command[@]}" 2>/dev/null | awk '/^image/ {print $2}' || true)
    times[$name]+="$t "
  done
done
echo "Time to the first frame of a 3840x2160 H.264 clip on screen (ms), median of $runs runs:"
for name in "${players[@]}"; do printf '  %-14s %8s   [%s]\n' "$name" "$(median <<<"${times[$name]}")" "${times[$name]% }"; done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores${STRESS:+, $STRESS stress-ng CPU workers}"
