#!/usr/bin/env bash
# Stepping through large photos, kavlo next to nsxiv, in one run under Xvfb with openbox. Each
# viewer is started full screen on a folder of 20 different 24-megapixel JPEGs (a distinct flat
# colour in the middle, gradients and noise around it); a probe sends one key per step (Space
# next, BackSpace previous, which both viewers take) and polls the screen's centre pixel for the
# new picture's colour. Prints:
#   - key to picture, 3 s after the previous step (the neighbours had time to be prefetched);
#   - ten steps 100 ms apart: last key to the last change of picture, and whether it is the
#     tenth step's picture (a viewer may skip keys that came while it was busy);
#   - resident memory (VmRSS, and its peak VmHWM, from /proc) after five steps and after 100 more;
#   - the same memory figures for 50-megapixel JPEGs;
#   - for a folder of 10,000 JPEGs of 640x480: spawn to the first picture (median of 5 runs), and
#     resident memory with that picture on screen.
# The machine's load is printed at the start and the end, since other programs share the cores.
# With KAVLO_TIMELINE=1, kavlo is then sampled with perf (nothing added to the program) for one
# step and for ten rapid steps, and a timeline of its threads is printed.
#
#   bench/stepping_bench.sh [KAVLO_BINARY]
#
# A step whose picture does not come within 60 s ends that pass; when a viewer then settles on
# another picture than the keys should have led to, that is printed and stepping goes on from it.
# The photos are made once (ffmpeg) and kept in $KAVLO_BENCH_DIR (default
# /tmp/kavlo-stepping-bench). KAVLO_LONG_STEPS sets the 100; KAVLO_BENCH_VIEWERS the viewers run
# (default "kavlo nsxiv"; "before" is the kavlo build BEFORE names, so two builds can be compared
# in one run); a missing viewer is installed with apt-get. Not run by CI.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kavlo=$(realpath "${1:-$here/../build/kavlo}")
work=${KAVLO_BENCH_DIR:-/tmp/kavlo-stepping-bench}
long_steps=${KAVLO_LONG_STEPS:-100}
read -r -a viewers <<<"${KAVLO_BENCH_VIEWERS:-kavlo nsxiv}"
source "$here/lib.sh"
need_viewers "${viewers[@]/before/kavlo}"
source "$here/../tests/e2e/lib.sh"
mkdir -p "$work"
echo "load at start: $(uptime)"

# Picture i's centre colour; any two differ by 90 in some channel.
colours=()
for r in 30 120 210; do for g in 30 120 210; do for b in 30 120 210; do
  colours+=("$r,$g,$b")
done; done; done
colours=("${colours[@]:0:20}")

# make_photo FILE WIDTH HEIGHT INDEX: a photo-like JPEG (about 6 MB at 24 MP) with colour INDEX in
# a 800x600 block at its centre.
make_photo() {
  local r g b
  IFS=, read -r r g b <<<"${colours[$4]}"
  ffmpeg -v error -y -f lavfi -i "gradients=s=$(($2 / 10))x$(($3 / 10)):seed=$4:n=5,scale=$2:$3:flags=bicubic,noise=alls=20:allf=u,drawbox=x=iw/2-400:y=ih/2-300:w=800:h=600:t=fill:color=$(printf '0x%02x%02x%02x' "$r" "$g" "$b")" \
    -frames:v 1 -q:v 3 "$1"
}

# make_photos DIR WIDTH HEIGHT: the 20 photos, kept once complete.
make_photos() {
  [[ -e $1/complete ]] && return
  mkdir -p "$1"
  local i
  for i in "${!colours[@]}"; do
    make_photo "$(printf '%s/%02d.jpg' "$1" "$i")" "$2" "$3" "$i" &
    (((i + 1) % 4)) || wait
  done
  wait
  touch "$1/complete"
}

# make_small DIR: 10,000 different 640x480 JPEGs with a magenta centre, from one ffmpeg run.
make_small() {
  [[ -e $1/complete ]] && return
  mkdir -p "$1"
  ffmpeg -v error -y -f lavfi -i "gradients=s=640x480:n=4:speed=0.05,noise=alls=12:allf=u,drawbox=x=iw/2-80:y=ih/2-60:w=160:h=120:t=fill:color=0xff00ff" \
    -frames:v 10000 -q:v 4 -start_number 0 "$1/%05d.jpg"
  touch "$1/complete"
}

make_photos "$work/24mp" 6000 4000
make_photos "$work/50mp" 8660 5773
make_small "$work/small"
cc -O2 -o "$E2E_TMP/step_probe" "$here/step_probe.c" -lX11 -lXtst
cc -O2 -o "$E2E_TMP/screen_probe" "$here/screen_probe.c" -lX11 -lXtst

e2e_start_x --wm
read -r screen_w screen_h < <(xwininfo -root | awk '/^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF } END { print w, h }')
cx=$((screen_w / 2)) cy=$((screen_h / 2))

# viewer_command NAME FOLDER FILE: into the array `command`, what shows that picture of the folder
# full screen, fitted: kavlo opens the file (and lists its folder), nsxiv takes the folder.
viewer_command() {
  case $1 in
    kavlo) command=("$kavlo" "$2/$3") ;;
    before) command=("$BEFORE" "$2/$3") ;;
    nsxiv) command=(nsxiv -f -s f "$2") ;;
  esac
}

# centre_colour: "R G B" of the screen's centre.
centre_colour() {
  e2e_screenshot "$E2E_TMP/screen.png"
  e2e_pixel "$E2E_TMP/screen.png" "$cx" "$cy"
}

# wait_for_colour R,G,B SECS: until the screen's centre shows the colour.
wait_for_colour() {
  local deadline=$((SECONDS + $2))
  while ((SECONDS < deadline)); do
    e2e_rgb_near "$(centre_colour)" "${1//,/ }" 12 && return 0
    sleep 0.2
  done
  e2e_fail "the centre never showed $1"
}

# memory_mb FIELD: VmRSS or VmHWM of the running viewer, in MB.
memory_mb() {
  awk -v f="$1:" '$1 == f { printf "%d", $2 / 1024 }' "/proc/$E2E_PID/status"
}

# plan COUNT: the next COUNT steps back and forth through the 20 pictures, from position `pos`,
# into the array `plan`.
pos=0 dir=1
plan() {
  plan=()
  local i
  for ((i = 0; i < $1; ++i)); do
    ((pos + dir >= 0 && pos + dir < ${#colours[@]})) || dir=$((-dir))
    pos=$((pos + dir))
    plan+=("$( ((dir > 0)) && echo space || echo BackSpace):${colours[pos]}")
  done
}

# resync: once the centre has kept its colour for 8 s (a viewer may still be working through the
# steps), `pos` becomes the picture on screen, said when it is not where the keys should have led.
resync() {
  local seen last= since=$SECONDS deadline=$((SECONDS + 180)) i
  while ((SECONDS < deadline)); do
    seen=$(centre_colour)
    [[ $seen == "$last" ]] || since=$SECONDS
    last=$seen
    ((SECONDS - since >= 8)) && break
    sleep 0.5
  done
  i=$(index_of "$seen")
  if ((i < 0)); then
    echo "  (no picture of the folder on screen: the centre is $seen)"
    return
  fi
  ((i == pos)) || echo "  (on picture $i, where the keys should have led to $pos)"
  pos=$i
}

# index_of "R G B": which picture's centre that is, or -1.
index_of() {
  local i
  for i in "${!colours[@]}"; do
    e2e_rgb_near "$1" "${colours[i]//,/ }" 12 && echo "$i" && return
  done
  echo -1
}

probe() { "$E2E_TMP/step_probe" "$@" "$cx" $((cy + 200)) "$cx" "$cy" 60000 "${plan[@]}"; }

# stats: "median (min–max), n" of the numbers on stdin; failed steps (-1) are counted apart.
stats() {
  sort -n | awk '$1 < 0 { failed++; next } { v[++n] = $1 }
    END { if (n) printf "%.0f ms (%.0f–%.0f), %d steps", v[int((n + 1) / 2)], v[1], v[n], n
          else printf "no picture came"
          if (failed) printf ", %d never shown", failed }'
}

# start_viewer NAME FOLDER: starts it on the folder's first picture, focused, idle for 3 s.
start_viewer() {
  pos=0 dir=1
  rm -f "$2"/.kavlo*  # what an earlier run left (thumbnails, folder settings)
  viewer_command "$1" "$2" 00.jpg
  e2e_run "${command[@]}"
  wait_for_colour "${colours[0]}" 60
  e2e_focus "$(xdotool search --sync --onlyvisible --pid "$E2E_PID" | head -n1)"
  sleep 3
}

stop_viewer() {
  kill "$E2E_PID"
  wait "$E2E_PID" 2>/dev/null || true
}

# long_run: `long_steps` steps, each once the previous picture is on screen, then memory.
long_run() {
  local done=0 failed=0 out
  while ((done < long_steps)); do
    plan $((long_steps - done))
    out=$(probe --pause 100)
    done=$((done + $(wc -l <<<"$out")))
    if grep -q -- '^-' <<<"$out"; then
      failed=$((failed + 1))
      resync
    fi
  done
  echo "  after $long_steps more steps: RSS $(memory_mb VmRSS) MB, peak $(memory_mb VmHWM) MB$( ((failed)) && echo ", $failed steps never shown")"
}

for name in "${viewers[@]}"; do
  echo "$name, 20 JPEGs of 6000x4000:"
  start_viewer "$name" "$work/24mp"
  plan 5
  probe --pause 3000 >"$E2E_TMP/idle"
  resync
  echo "  after five steps: RSS $(memory_mb VmRSS) MB, peak $(memory_mb VmHWM) MB"
  plan 5
  probe --pause 3000 >>"$E2E_TMP/idle"
  resync
  echo "  next, 3 s after the previous step: $(stats <"$E2E_TMP/idle")"
  # A viewer may skip keys that came while it was busy: the time is to the last change of
  # picture (none for 5 s after it), and where it landed is counted.
  : >"$E2E_TMP/rapid"
  landed=0
  for _ in 1 2 3; do
    plan 10
    read -r took seen < <(probe --rapid 100 --settle 5000)
    echo "$took" >>"$E2E_TMP/rapid"
    (($(index_of "${seen//,/ }") == pos)) && landed=$((landed + 1))
    resync
    sleep 3
  done
  echo "  ten steps 100 ms apart, last key to the last change of picture: $(stats <"$E2E_TMP/rapid" | sed 's/steps/runs/'), on the tenth step's picture in $landed of 3"
  long_run
  stop_viewer

  echo "$name, 20 JPEGs of 8660x5773:"
  start_viewer "$name" "$work/50mp"
  plan 5
  probe --pause 3000 >/dev/null
  resync
  echo "  after five steps: RSS $(memory_mb VmRSS) MB, peak $(memory_mb VmHWM) MB"
  long_run
  stop_viewer
done

echo "10,000 JPEGs of 640x480, spawn to the first picture (5 runs) and memory with it on screen:"
for name in "${viewers[@]}"; do
  : >"$E2E_TMP/spawn"
  viewer_command "$name" "$work/small" 00000.jpg
  for _ in 1 2 3 4 5; do
    "$E2E_TMP/screen_probe" spawn 255 0 255 40 20000 -- "${command[@]}" 2>/dev/null |
      awk '/^image/ { print $2 }' >>"$E2E_TMP/spawn"
    sleep 0.3
  done
  e2e_run "${command[@]}"
  wait_for_colour 255,0,255 60
  sleep 3
  echo "  $name: $(stats <"$E2E_TMP/spawn" | sed 's/steps/runs/'); RSS $(memory_mb VmRSS) MB"
  stop_viewer
done

# timeline FILE WHAT: the threads' spans around the step(s) whose probe line is in FILE; GAP_MS
# before the last key were the keys before it.
timeline() {
  local at took
  read -r at took <"$1"
  echo "  $2 (ms from the first key; the picture on screen after $took ms):"
  python3 "$here/thread_timeline.py" "$E2E_TMP/perf.txt" "$(basename "$kavlo")" \
    "$(awk -v a="$at" -v k="$3" 'BEGIN { printf "%.1f", a - k }')" "$(awk -v a="$at" -v t="$took" 'BEGIN { printf "%.1f", a + t + 50 }')" \
    "$at=last key" "$(awk -v a="$at" -v t="$took" 'BEGIN { printf "%.1f", a + t }')=picture on screen" | sed 's/^/    /'
}

if [[ ${KAVLO_TIMELINE:-} == 1 ]]; then
  echo "kavlo timeline, perf samples at 1 kHz with call graphs:"
  start_viewer kavlo "$work/24mp"
  perf record -q -k CLOCK_MONOTONIC -e cpu-clock -F 1000 --call-graph dwarf,16384 -p "$E2E_PID" \
    -o "$E2E_TMP/perf.data" 2>"$E2E_TMP/perf.log" &
  perf_pid=$!
  sleep 1
  plan 1
  probe --clock --pause 3000 >"$E2E_TMP/one"
  plan 10
  probe --clock --rapid 100 >"$E2E_TMP/ten"
  sleep 1
  kill -INT "$perf_pid"
  wait "$perf_pid" || true
  perf script -i "$E2E_TMP/perf.data" -F comm,tid,time,ip,sym,dso >"$E2E_TMP/perf.txt" 2>/dev/null
  stop_viewer
  timeline "$E2E_TMP/one" "one step, 3 s after the previous" 0
  timeline "$E2E_TMP/ten" "ten steps 100 ms apart" 900
fi
echo "load at end: $(uptime)"
