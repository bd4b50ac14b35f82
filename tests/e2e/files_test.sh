#!/usr/bin/env bash
# The commands that change files, as a user gives them: R then S writes the rotation into the
# photo (exiftool reads the orientation back), Delete moves the file into the trash and shows the
# next one.
# Arguments: the kavlo binary and the fixture folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

# The trash must be on the photos' own file system, and a memory file system has none: the
# folders go under the build tree when the temporary folder is one.
work=$E2E_TMP
if [[ $(stat -f -c %T "$E2E_TMP") == tmpfs ]]; then
  work=$(mktemp -d "$PWD/e2e-files.XXXXXX")
  trap 'rm -rf "$work"; e2e_cleanup' EXIT
fi
export XDG_DATA_HOME=$work/data
photos=$work/photos
mkdir -p "$photos" "$XDG_DATA_HOME"
cp "$2/app/folder/c.jpg" "$photos/1.jpg"
cp "$2/app/folder/a.png" "$photos/2.png"
cp "$2/app/folder/b.png" "$photos/3.png"
shots=${KAVLO_E2E_SHOTS:-$E2E_TMP}

e2e_start_x --wm
cp "$1" "$E2E_TMP/kavlo"
e2e_run "$E2E_TMP/kavlo" "$photos"
win=$(e2e_find_window kavlo)
sleep 1.5
e2e_focus "$win"

xdotool key --window "$win" r
sleep 0.3
xdotool key --window "$win" s
sleep 1.5
orientation=$(exiftool -s3 -n -Orientation "$photos/1.jpg")
[[ $orientation == 6 ]] || e2e_fail "orientation after R, S: '$orientation'"
[[ -z $(find "$photos" -name '*kavlo-backup*') ]] || e2e_fail "a backup was left: $(ls -a "$photos")"

xdotool key --window "$win" Delete
sleep 1.5
[[ ! -e $photos/1.jpg ]] || e2e_fail "1.jpg is still in the folder"
[[ -f $XDG_DATA_HOME/Trash/files/1.jpg ]] || e2e_fail "1.jpg is not in the trash: $(find "$XDG_DATA_HOME")"
grep -q '^Path=' "$XDG_DATA_HOME/Trash/info/1.jpg.trashinfo" || e2e_fail "no trash record for 1.jpg"
# 2.png (red) is on screen now.
read -r X Y W H <<<"$(e2e_geometry "$win")"
e2e_screenshot "$shots/files-after-delete.png"
got=$(e2e_pixel "$shots/files-after-delete.png" $((X + W / 2)) $((Y + (H - 96) / 2 + 100)))
read -r r g b <<<"$got"
((r > 180 && g < 80 && b < 80)) || e2e_fail "after Delete the view shows $got, not the next picture"
kill "$E2E_PID"
e2e_wait_exit 10
echo "files e2e: ok"
