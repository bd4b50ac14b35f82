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
e2e_copy_program "$1" "$E2E_TMP"
e2e_run "$E2E_TMP/kavlo" "$photos"
win=$(e2e_find_window kavlo)
read -r X Y W H <<<"$(e2e_geometry "$win")"
cx=$((X + W / 2)) cy=$((Y + (H - 96) / 2))
# 1.jpg (200 x 100, blue) at its own size in the middle of the view.
e2e_wait_pixel "$E2E_TMP/first.png" "$cx" "$cy" "48 96 208" "the first picture"
e2e_focus "$win"

# R turns the view: 100 x 200 then, reaching 80 points below the centre.
xdotool key --window "$win" r
e2e_wait_pixel "$E2E_TMP/turned.png" "$cx" $((cy + 80)) "48 96 208" "the picture turned by R"
xdotool key --window "$win" s
saved() { [[ $(exiftool -s3 -n -Orientation "$photos/1.jpg") == 6 && -z $(find "$photos" -name '*kavlo-backup*') ]]; }
e2e_wait_until 30 "R, S: no orientation 6 in 1.jpg, or a backup left in the folder" saved

xdotool key --window "$win" Delete
in_trash() { [[ ! -e $photos/1.jpg && -f $XDG_DATA_HOME/Trash/files/1.jpg ]]; }
e2e_wait_until 30 "1.jpg is not moved into the trash" in_trash
grep -q '^Path=' "$XDG_DATA_HOME/Trash/info/1.jpg.trashinfo" || e2e_fail "no trash record for 1.jpg"
# 2.png (red) is on screen now.
red_below_centre() {
  local r g b
  e2e_screenshot "$shots/files-after-delete.png"
  read -r r g b <<<"$(e2e_pixel "$shots/files-after-delete.png" "$cx" $((cy + 100)))"
  ((r > 180 && g < 80 && b < 80))
}
e2e_wait_until 30 "after Delete the view does not show the next picture" red_below_centre
e2e_kill "$E2E_PID"
e2e_wait_exit 10
echo "files e2e: ok"
