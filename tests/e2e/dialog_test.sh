#!/usr/bin/env bash
# The open dialog over the viewer, under a window manager: the dialog is transient for the viewer
# window and stays above it when the viewer is clicked, and what reaches the viewer while the
# dialog is open is never carried out: Shift+Delete, then Escape in the dialog, deletes nothing;
# Delete, then a file picked, opens that file and keeps it.
# Arguments: the kavlo binary and the fixture folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

# A delete into the trash must be possible for its fault to show: the trash has to be on the
# photos' own file system, which a memory file system is not.
work=$E2E_TMP
if [[ $(stat -f -c %T "$E2E_TMP") == tmpfs ]]; then
  work=$(mktemp -d "$PWD/e2e-dialog.XXXXXX")
  trap 'rm -rf "$work"; e2e_cleanup' EXIT
fi
export XDG_DATA_HOME=$work/data
photos=$work/photos
mkdir -p "$photos" "$XDG_DATA_HOME"
cp "$2/app/folder/c.jpg" "$photos/1.jpg"  # blue
cp "$2/app/folder/a.png" "$photos/2.png"  # red
cp "$2/app/folder/b.png" "$photos/3.png"  # green
shots=${KAVLO_E2E_SHOTS:-$E2E_TMP}
blue="48 96 208" red="208 48 48" green="48 160 64"

e2e_start_x --wm
e2e_copy_program "$1" "$E2E_TMP"
e2e_run "$E2E_TMP/kavlo" "$photos"
win=$(e2e_find_window kavlo)
e2e_focus "$win"
read -r X Y W H <<<"$(e2e_geometry "$win")"
centre_x=$((X + W / 2)) centre_y=$((Y + (H - 96) / 2))
e2e_wait_pixel "$shots/dialog-start.png" "$centre_x" "$centre_y" "$blue" "the first photo"

open_at=$(e2e_open_button "$win" "$shots/dialog-start.png")
read -r open_x open_y <<<"$open_at"
bar_y=$open_y

# The dialog: a window of the program's own besides the viewer.
open_dialog() {
  xdotool mousemove "$open_x" "$open_y" click 1
  e2e_dialog_of "$win"
}

# Openbox has handled everything sent to it before this (the X server keeps the order).
wm_settled() {
  local want=$(($(xdotool get_num_desktops) % 3 + 1))
  xdotool set_num_desktops "$want"
  local deadline=$((SECONDS + 10))
  until [[ $(xdotool get_num_desktops) == "$want" ]]; do
    ((SECONDS < deadline)) || e2e_fail "the window manager does not answer"
    sleep 0.05
  done
}

stacked_above() {  # stacked_above UPPER LOWER: whether UPPER lies above LOWER
  xprop -root _NET_CLIENT_LIST_STACKING | tr -d ',' | awk -v up="$(printf '0x%x' "$1")" -v low="$(printf '0x%x' "$2")" \
    '{ for (i = 1; i <= NF; ++i) { if ($i == up) u = i; if ($i == low) l = i } } END { exit !(u && l && u > l) }'
}

# 1. Transient for the viewer, above it also after a click on the viewer; Shift+Delete meanwhile
#    into the viewer, then Escape: the photo stays.
dialog=$(open_dialog)
transient=$(xprop -id "$dialog" WM_TRANSIENT_FOR)
[[ $transient == *"# $(printf '0x%x' "$win")" ]] || e2e_fail "the dialog is not transient for the viewer: $transient"
# The title on the bar, away from the dialog in the middle of the screen; a click there does nothing.
xdotool mousemove "$((X + 30))" "$bar_y" click 1
wm_settled
stacked_above "$dialog" "$win" || e2e_fail "a click on the viewer put it above the dialog"
xdotool key --window "$win" shift+Delete
e2e_focus "$dialog"
xdotool key Escape
e2e_focus "$win"
# Right shows the next photo once everything sent before it has been handled.
xdotool key --window "$win" Right
e2e_wait_pixel "$shots/dialog-after-escape.png" "$centre_x" "$centre_y" "$red" "the photo after 1.jpg"
[[ -f $photos/1.jpg ]] || e2e_fail "Shift+Delete typed during the dialog deleted 1.jpg"

# 2. Delete into the viewer during the dialog, then a file picked: it opens and stays.
dialog=$(open_dialog)
xdotool key --window "$win" Delete
e2e_focus "$dialog"
# The location entry first, its text replaced: a "/" typed into the file list opens the entry
# too, but keys that come before it has taken the focus are lost.
xdotool key ctrl+l ctrl+a
xdotool type --delay 20 "$photos/3.png"
# Return is lost while the entry still completes the name: pressed again until the dialog closes.
pick_typed_file() {
  xdotool search --onlyvisible --pid "$E2E_PID" 2>/dev/null | grep -qx "$dialog" || return 0
  e2e_has_focus "$dialog" && xdotool key Return
  sleep 1  # the pace of the presses
  return 1
}
e2e_wait_until 60 "the dialog does not take the typed file" pick_typed_file
# A picked file is shown full screen, in the middle of the screen.
e2e_wait_pixel "$shots/dialog-picked.png" 800 500 "$green" "the picked photo" 60
e2e_focus "$win"
e2e_quit_key "$win" q
e2e_wait_exit 20
[[ $E2E_STATUS == 0 ]] || e2e_fail "Q ended the program with status $E2E_STATUS"
for name in 1.jpg 2.png 3.png; do
  [[ -f $photos/$name ]] || e2e_fail "$name was deleted: trash holds $(ls "$XDG_DATA_HOME/Trash/files" 2>/dev/null)"
done
echo "dialog e2e: ok"
