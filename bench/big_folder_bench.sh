#!/usr/bin/env bash
# A camera roll of thousands of photos, kavlo next to nsxiv (and eog where it fits), in one run
# under Xvfb (1280x820, no window manager, so each window fills the screen). For folders of
# 10,000 and 40,000 different 640x427 JPEGs (a magenta block in the middle, made once with ffmpeg)
# each viewer is started on the folder and prints:
#   - spawn to the first picture (the screen's centre turns magenta), and from its window;
#   - peak resident memory (VmHWM) once idle in the picture view with the filmstrip, after the
#     grid (kavlo G, nsxiv Return) and after the jump to the last entry (kavlo End, nsxiv G,
#     eog End), with the time until the screen stops changing (every visible cell has its
#     picture);
#   - the grid scrolled from top to bottom with the wheel: frames per second (screen updates
#     counted by bench/damage_probe.c) and the time until the screen is still, then the resident
#     memory after each of five passes end to end (10,000 files only);
# cold (no thumbnails stored yet) and warm (a second run on the same folder), and Q to exit.
#
#   bench/big_folder_bench.sh [KAVLO_BINARY]
#
# KAVLO_BENCH_DIR keeps the photos (default /tmp/kavlo-big-folder-bench); KAVLO_BENCH_VIEWERS
# chooses the viewers (default "kavlo nsxiv eog"); KAVLO_BENCH_COUNTS the folder sizes (default
# "10000 40000"). Not run by CI. The machine's load is printed at the start and the end.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kavlo_built=$(realpath "${1:-$here/../build/kavlo}")
work=${KAVLO_BENCH_DIR:-/tmp/kavlo-big-folder-bench}
read -r -a viewers <<<"${KAVLO_BENCH_VIEWERS:-kavlo nsxiv eog}"
read -r -a counts <<<"${KAVLO_BENCH_COUNTS:-10000 40000}"
source "$here/lib.sh"
need_viewers "${viewers[@]}" xdotool
export E2E_SCREEN=1280x820x24  # each window fills the screen
source "$here/../tests/e2e/lib.sh"
mkdir -p "$work"
echo "load at start: $(uptime)"

# The binary runs from a copy: its window geometry file is written beside it, not in the build.
kavlo=$E2E_TMP/kavlo
copy_kavlo "$kavlo_built" "$kavlo"
cc -O2 -o "$E2E_TMP/screen_probe" "$here/screen_probe.c" -lX11 -lXtst
cc -O2 -o "$E2E_TMP/damage_probe" "$here/damage_probe.c" -lX11 -lXdamage

# make_photos DIR COUNT: COUNT different 640x427 JPEGs with a magenta centre, from one ffmpeg run.
make_photos() {
  [[ -e $1/complete ]] && return
  mkdir -p "$1"
  ffmpeg -v error -y -f lavfi -i "gradients=s=640x427:n=4:speed=0.02,noise=alls=12:allf=u,drawbox=x=iw/2-80:y=ih/2-60:w=160:h=120:t=fill:color=0xff00ff" \
    -frames:v "$2" -q:v 4 -start_number 0 "$1/%05d.jpg"
  touch "$1/complete"
}

# start_command NAME FOLDER: into `command`, what opens the folder's first photo.
start_command() {
  case $1 in
    kavlo) command=("$kavlo" "$2") ;;
    nsxiv) command=(nsxiv -g 1280x820+0+0 -s f "$2") ;;
    eog) command=(eog -f "$2/00000.jpg") ;;
  esac
}

# key NAME WHAT: the key of that viewer for "grid" or "end"; none where it has no such view.
key() {
  case $1:$2 in
    kavlo:grid) echo g ;;
    kavlo:end) echo End ;;
    nsxiv:grid) echo Return ;;
    nsxiv:end) echo G ;;
    eog:end) echo End ;;
  esac
}

memory() {  # "RSS MB, peak MB" of the running viewer
  awk '$1 == "VmRSS:" { r = $2 } $1 == "VmHWM:" { h = $2 } END { printf "RSS %d MB, peak %d MB", r / 1024, h / 1024 }' \
    "/proc/$E2E_PID/status"
}

# settle: seconds until the screen stopped changing (still for 2 s; at most 120 s).
settle() {
  local start=$EPOCHREALTIME last=$EPOCHREALTIME before= now
  while :; do
    now=$(xwd -root -silent | md5sum)
    [[ $now == "$before" ]] || last=$EPOCHREALTIME
    before=$now
    awk -v l="$last" -v n="$EPOCHREALTIME" 'BEGIN { exit !(n - l >= 2) }' && break
    awk -v s="$start" -v n="$EPOCHREALTIME" 'BEGIN { exit !(n - s >= 120) }' && break
  done
  awk -v s="$start" -v l="$last" 'BEGIN { printf "%.2f", l - s }'
}

press() {  # press KEY: one key to the viewer's window, then the time until the screen is still
  xdotool key "$1"
  settle
}

# scroll_pass DIR: wheel clicks (5 down, 4 up) until the grid has passed end to end; prints the
# probe's "fps F over S s".
scroll_pass() {
  local notches=$(($2)) out
  out=$("$E2E_TMP/damage_probe" -- xdotool click --repeat "$notches" --delay 4 "$1")
  awk '/^fps/ { f = $2 } /^seconds/ { s = $2 } END { printf "%s fps over %s s", f, s }' <<<"$out"
}

# run_viewer NAME FOLDER COUNT PASS: one cold or warm run.
run_viewer() {
  local name=$1 folder=$2 count=$3 pass=$4 spawn grid_key end_key
  start_command "$name" "$folder"
  spawn=$("$E2E_TMP/screen_probe" spawn 255 0 255 40 120000 -- "${command[@]}" 2>/dev/null |
    awk '/^window/ { w = $2 } /^image/ { i = $2 } END { printf "%.0f ms (%.0f ms after its window)", i, i - w }')
  echo "  $name, $pass: first picture $spawn"
  e2e_run "${command[@]}"
  local deadline=$((SECONDS + 120))
  until e2e_rgb_near "$(xwd -root -silent | convert xwd:- -format '%[fx:round(255*p{640,410}.r)] %[fx:round(255*p{640,410}.g)] %[fx:round(255*p{640,410}.b)]' info:)" "255 0 255" 40; do
    ((SECONDS < deadline)) || { echo "    no picture within 120 s"; break; }
    sleep 0.2
  done
  local window
  window=$(xdotool search --sync --onlyvisible --pid "$E2E_PID" 2>/dev/null | head -n1)
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool mousemove 640 410
  echo "    picture view: screen still after $(settle) s; $(memory)"
  grid_key=$(key "$name" grid)
  if [[ -n $grid_key ]]; then
    echo "    grid ($grid_key): every visible cell drawn after $(press "$grid_key") s; $(memory)"
  fi
  end_key=$(key "$name" end)
  if [[ -n $end_key ]]; then
    echo "    last entry ($end_key): screen still after $(press "$end_key") s; $(memory)"
  fi
  if [[ -n $grid_key ]]; then
    # Back to the top, then the wheel down through the whole grid: about 65 points a click
    # against rows of about 200 points, 6 to a row.
    xdotool key "$([[ $name == nsxiv ]] && echo g || echo Home)"
    settle >/dev/null
    local notches=$((count / 6 * 200 / 65 + 50))
    ((count <= 10000)) || notches=$((notches / 4))  # a quarter of the way down the larger folder
    echo "    grid scrolled down ($notches wheel clicks): $(scroll_pass 5 "$notches"); every visible cell drawn after $(settle) s more; $(memory)"
    if [[ $pass == warm ]] && ((count <= 10000)); then
      local p rss=()
      for p in 1 2 3 4 5; do
        scroll_pass 4 "$notches" >/dev/null
        scroll_pass 5 "$notches" >/dev/null
        rss+=("$(awk '$1 == "VmRSS:" { printf "%d", $2 / 1024 }' "/proc/$E2E_PID/status")")
      done
      echo "    RSS after each of five passes up and down: ${rss[*]} MB; $(memory)"
    fi
  fi
  local t0=$EPOCHREALTIME
  xdotool key q
  e2e_wait_exit 30
  echo "    q to exit: $(awk -v s="$t0" -v n="$EPOCHREALTIME" 'BEGIN { printf "%.2f", n - s }') s (status $E2E_STATUS)"
  kill "$E2E_PID" 2>/dev/null || true
  wait "$E2E_PID" 2>/dev/null || true
}

e2e_start_x
for count in "${counts[@]}"; do
  folder=$work/photos_$count
  make_photos "$folder" "$count"
  echo "$count JPEGs of 640x427 (load now: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores):"
  for name in "${viewers[@]}"; do
    rm -f "$folder"/.kavl* # what an earlier run left (thumbnails, folder settings)
    rm -rf "$HOME/.cache"  # nsxiv's and eog's thumbnails
    run_viewer "$name" "$folder" "$count" cold
    # Warm: the thumbnails stay, the folder's saved view (the grid, the last entry) goes.
    rm -f "$folder/.kavlu.conf"
    run_viewer "$name" "$folder" "$count" warm
  done
done
echo "load at end: $(uptime)"
