#!/usr/bin/env bash
# An installed program's folder is not writable by its user, and an old geometry file lies in it
# (written when the program first ran with other rights): the window still reopens where it was
# closed, not at the old file's place.
# Arguments: the kavlo binary and the fixture folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

prog=$E2E_TMP/prog
mkdir "$prog"
e2e_copy_program "$1" "$prog"
old=$'# Kavlo window configuration\n[window]\nx = 40\ny = 50\nwidth = 700\nheight = 500\n'
printf '%s' "$old" >"$prog/kavlo.conf"
# The tests run as root, whom permission bits do not stop: the folder is made immutable instead.
if ! chattr +i "$prog" 2>/dev/null; then
  echo "SKIP: this file system cannot make a folder unwritable for root (chattr +i)"
  exit 0
fi
trap 'chattr -i "$prog" 2>/dev/null || true; e2e_cleanup' EXIT
touch "$prog/probe" 2>/dev/null && e2e_fail "the program's folder is still writable"

e2e_start_x --wm
e2e_run "$prog/kavlo"
win=$(e2e_find_window kavlo)
# Moved and resized by the user (here through the window manager), then closed.
xdotool windowsize --sync "$win" 900 600
xdotool windowmove --sync "$win" 300 200
moved=$(e2e_geometry "$win")
read -r _ _ w h <<<"$moved"
[[ "$w $h" == "900 600" ]] || e2e_fail "the window did not take its new size: $moved"
e2e_focus "$win"
xdotool key alt+F4
e2e_wait_exit 20
[[ $E2E_STATUS == 0 ]] || e2e_fail "exit status after close: $E2E_STATUS"
[[ $(cat "$prog/kavlo.conf") == "${old%$'\n'}" ]] || e2e_fail "the old file changed: $(cat "$prog/kavlo.conf")"

e2e_run "$prog/kavlo"
win=$(e2e_find_window kavlo)
deadline=$((SECONDS + 20))
until [[ $(e2e_geometry "$win") == "$moved" ]]; do
  ((SECONDS < deadline)) || e2e_fail "reopened at $(e2e_geometry "$win"), closed at $moved"
  sleep 0.1
done
echo "read-only geometry e2e: ok"
