# Helpers for end-to-end tests: a private X server (Xvfb, optionally openbox), the environment that
# keeps desktop daemons from starting, finding the kavlo window, screenshots and pixels.
# Source it, then call e2e_start_x [--wm]; everything started is stopped on exit.
#
#   e2e_start_x [--wm]            Xvfb on a display of its choosing (E2E_SCREEN, default 1600x1000x24),
#                                 DISPLAY exported; --wm adds openbox
#   e2e_run PROGRAM ARGS...       starts a program in the background; its pid in E2E_PID, output in
#                                 $E2E_TMP/stdout and $E2E_TMP/stderr
#   e2e_find_window NAME [SECS]   prints the id of the visible window titled exactly NAME (waits)
#   e2e_focus WINDOW              gives the window the keyboard focus (with or without the WM)
#   e2e_screenshot FILE.png       the whole screen as PNG
#   e2e_pixel FILE.png X Y        prints "R G B" of one pixel
#   e2e_rgb_near "R G B" "R G B" [TOL]
#                                 whether each channel is within TOL (default 6)
#   e2e_expect_pixel FILE.png X Y "R G B" WHAT [TOL]
#                                 fails with WHAT unless the pixel is near that colour
#   e2e_geometry WINDOW           prints "X Y WIDTH HEIGHT" of the window's content area
#   e2e_wait_until SECS WHAT COMMAND ARGS...
#                                 runs COMMAND until it succeeds; fails with WHAT after SECS seconds
#   e2e_wait_exit [SECS]          waits for the program of e2e_run to end; its exit status in E2E_STATUS
#                                 (124 on timeout)
#   e2e_open_button WINDOW SHOT   prints "X Y" of the Open button on the viewer's bar as the
#                                 screenshot SHOT shows it
#   e2e_dialog_of WINDOW          waits for a visible window of the program of e2e_run besides
#                                 WINDOW (its dialog) and prints its id
#   e2e_cpu_seconds PID           prints the CPU time the process has used so far, in seconds
#   e2e_fail MESSAGE              prints the message and exits 1
#
# E2E_TMP is a private temporary folder (also HOME), removed on exit.

set -euo pipefail

E2E_TMP=$(mktemp -d /tmp/kavlo-e2e.XXXXXX)
export HOME=$E2E_TMP/home
mkdir -p "$HOME"
# Every per-user folder the program or the desktop tools may write lies in the temporary folder.
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache \
  XDG_STATE_HOME=$HOME/.local/state XDG_RUNTIME_DIR=$E2E_TMP/runtime
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# Sound goes to ALSA's null device: played and timed like on a desktop, heard nowhere.
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' >"$HOME/.asoundrc"
export DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
E2E_PIDS=()
E2E_PID=
E2E_WM=

# e2e_alive PID: whether PID is a process this shell started that has not ended. Once a process
# has ended its number soon belongs to another (they wrap around many times in a run of the
# tests): taken for alive, or signalled, it would be some other test's program.
e2e_alive() {
  local stat state ppid
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  read -r state ppid _ <<<"${stat##*) }"
  [[ $ppid == "$$" && $state != Z ]]
}

# e2e_kill [-SIGNAL] PID: signals PID while it is alive as above.
e2e_kill() {
  local pid=${!#}
  if e2e_alive "$pid"; then kill "$@" 2>/dev/null || true; fi
}

e2e_cleanup() {
  local status=$? pid
  # A failed test tells how the program fared: a crash shows here.
  if ((status != 0)) && [[ -n $E2E_PID ]]; then
    local state=running code=0
    if ! e2e_alive "$E2E_PID"; then
      wait "$E2E_PID" 2>/dev/null || code=$?
      state="ended (status $code)"
    fi
    echo "the program is $state; the end of its stderr: $(tail -c 2000 "$E2E_TMP/stderr" 2>/dev/null)" >&2
  fi
  for pid in "${E2E_PIDS[@]}"; do e2e_kill "$pid"; done
  for pid in "${E2E_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$E2E_TMP"
}
trap e2e_cleanup EXIT

# e2e_copy_program BINARY DIR: the program (the executable and the libraries beside it) as
# DIR/kavlo, so that what it writes beside itself stays out of the build folder.
e2e_copy_program() {
  cp "$1" "$2/kavlo"
  cp "$(dirname "$1")"/libkavlo-*.so "$2/"
}

e2e_fail() {
  echo "FAIL: $*" >&2
  exit 1
}

e2e_start_x() {
  # Xvfb picks a free display itself and writes its number once it accepts clients, so tests
  # running side by side never share a server. Without -noreset the server starts afresh each time
  # its last client leaves (a test's program is often its only one), and a program started
  # meanwhile may fail to connect (seen on a loaded machine); a desktop's server stays up.
  local display_file=$E2E_TMP/display i
  : >"$display_file"
  Xvfb -displayfd 3 -screen 0 "${E2E_SCREEN:-1600x1000x24}" -nolisten tcp -noreset 3>"$display_file" \
    >"$E2E_TMP/xvfb.log" 2>&1 &
  local pid=$!
  for i in $(seq 200); do
    [[ -s $display_file ]] && break
    e2e_alive "$pid" || e2e_fail "Xvfb did not start: $(cat "$E2E_TMP/xvfb.log")"
    sleep 0.05
  done
  [[ -s $display_file ]] || e2e_fail "Xvfb did not report a display"
  E2E_PIDS+=("$pid")
  export DISPLAY=:$(tr -d '[:space:]' <"$display_file")
  if [[ ${1:-} == --wm ]]; then
    openbox >"$E2E_TMP/openbox.log" 2>&1 &
    E2E_PIDS+=("$!")
    E2E_WM=1
    # Windows mapped before openbox manages the screen would get no frame.
    e2e_wait_until 20 "openbox did not start" e2e_wm_running
  fi
}

e2e_wm_running() {
  xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'
}

e2e_run() {
  "$@" >"$E2E_TMP/stdout" 2>"$E2E_TMP/stderr" &
  E2E_PID=$!
  E2E_PIDS+=("$E2E_PID")
}

e2e_find_window() {
  local name=$1 secs=${2:-30} id
  local deadline=$((SECONDS + secs))
  while ((SECONDS < deadline)); do
    id=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | head -n1 || true)
    if [[ -n $id ]]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  local state=ended
  e2e_alive "${E2E_PID:-0}" && state=running
  e2e_fail "no window named '$name' after ${secs}s (the program is $state; its stderr: $(tail -c 2000 "$E2E_TMP/stderr" 2>/dev/null))"
}

# e2e_quit_key WINDOW KEY: a key that ends the program, sent to its window. Only the press: the
# program ends on it, and a release sent after would find the window gone.
e2e_quit_key() { xdotool keydown --window "$1" "$2"; }

e2e_focus() {
  if [[ -n $E2E_WM ]]; then
    xdotool windowactivate --sync "$1"
  else
    xdotool windowfocus --sync "$1"
  fi
  # The window manager marks the window active before the server moves the keyboard focus:
  # keys sent in between would reach the window that had it.
  e2e_wait_until 20 "window $1 did not get the keyboard focus" e2e_has_focus "$1"
}

e2e_has_focus() {
  [[ $(xdotool getwindowfocus 2>/dev/null) == "$1" ]]
}

e2e_screenshot() {
  import -window root "$1"
}

e2e_pixel() {
  /usr/bin/convert "$1" -format "%[fx:round(255*p{$2,$3}.r)] %[fx:round(255*p{$2,$3}.g)] %[fx:round(255*p{$2,$3}.b)]\n" info:
}

e2e_rgb_near() {
  local r1 g1 b1 r2 g2 b2
  read -r r1 g1 b1 <<<"$1"
  read -r r2 g2 b2 <<<"$2"
  awk -v a="$r1" -v b="$g1" -v c="$b1" -v d="$r2" -v e="$g2" -v f="$b2" -v t="${3:-6}" \
    'function abs(x) { return x < 0 ? -x : x } BEGIN { exit !(abs(a-d) <= t && abs(b-e) <= t && abs(c-f) <= t) }'
}

# Screenshots into SHOT until the pixel at X Y is near RGB: a busy machine only makes it come later.
e2e_wait_pixel() {  # e2e_wait_pixel SHOT X Y RGB WHAT [SECONDS]
  local secs=${6:-20} got
  local deadline=$((SECONDS + secs))
  while :; do
    e2e_screenshot "$1"
    got=$(e2e_pixel "$1" "$2" "$3")
    e2e_rgb_near "$got" "$4" && return 0
    ((SECONDS < deadline)) || e2e_fail "$5: pixel ($2,$3) is $got, expected $4 within $secs s"
    sleep 0.1
  done
}

# A busy machine only makes the condition come later: wait for it rather than for a fixed time.
e2e_wait_until() {
  local secs=$1 what=$2
  shift 2
  local deadline=$((SECONDS + secs))
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || e2e_fail "$what (not within $secs s)"
    sleep 0.1
  done
}

e2e_expect_pixel() {
  local got
  got=$(e2e_pixel "$1" "$2" "$3")
  e2e_rgb_near "$got" "$4" "${6:-6}" || e2e_fail "$5: pixel ($2,$3) is $got, expected $4"
}

e2e_geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF } END { print x, y, w, h }'
}

e2e_wait_exit() {
  local secs=${1:-10}
  local deadline=$((SECONDS + secs))
  while e2e_alive "$E2E_PID" && ((SECONDS < deadline)); do sleep 0.05; done
  if e2e_alive "$E2E_PID"; then
    E2E_STATUS=124
    return 0
  fi
  E2E_STATUS=0
  wait "$E2E_PID" || E2E_STATUS=$?
}

# The Open button stands right of the Delete button, whose label is drawn in its own red.
e2e_open_button() {
  local x y w h bar_y delete_right
  read -r x y w h <<<"$(e2e_geometry "$1")"
  bar_y=$((y + 21))
  delete_right=$(/usr/bin/convert "$2" -crop "${w}x1+${x}+${bar_y}" txt:- |
    awk -F'[,:() ]+' 'NR > 1 && $3 > 200 && $4 > 90 && $4 < 140 && $5 > 90 && $5 < 140 { x = $1 } END { print x }')
  [[ -n $delete_right ]] || e2e_fail "no Delete button on the bar"
  echo "$((x + delete_right + 20)) $bar_y"
}

e2e_dialog_of() {
  local deadline=$((SECONDS + 30)) id
  while ((SECONDS < deadline)); do
    for id in $(xdotool search --onlyvisible --pid "$E2E_PID" 2>/dev/null || true); do
      if [[ $id != "$1" ]]; then
        echo "$id"
        return 0
      fi
    done
    sleep 0.1
  done
  e2e_fail "no dialog of the program within 30 s"
}

e2e_cpu_seconds() {
  # utime and stime are fields 14 and 15 of /proc/PID/stat, in clock ticks; the name (field 2)
  # may hold spaces, so count from its closing parenthesis.
  local stat ticks
  stat=$(<"/proc/$1/stat")
  stat=${stat##*) }
  read -r -a fields <<<"$stat"
  ticks=$((fields[11] + fields[12]))
  awk -v t="$ticks" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f\n", t / hz }'
}
