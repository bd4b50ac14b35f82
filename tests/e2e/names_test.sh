#!/usr/bin/env bash
# File names in scripts that the start-up fonts lack are drawn with their own glyphs once the
# atlas has grown for them: the information bar for "写真 사진 カメラ.png" must differ from the one
# for a name of replacement characters, which is what boxes in their place would look like.
# Arguments: the kavlo binary and the fixture folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
shots=${KAVLO_E2E_SHOTS:-$E2E_TMP}

e2e_start_x --wm

# A private copy of the program, so that the geometry it saves and reads stays in the temporary
# folder.
e2e_copy_program "$1" "$E2E_TMP"
kavlo=$E2E_TMP/kavlo
fixtures=$2

# Runs kavlo on a folder whose one picture has the name NAME, and waits until its information bar,
# cut from a screenshot into SHOT.bar.png, passes the check CHECK (a command given the bar).
info_bar_of() {  # info_bar_of NAME SHOT CHECK...
  local name=$1 shot=$2 folder
  shift 2
  folder=$(mktemp -d "$E2E_TMP/folder.XXXXXX")
  cp "$fixtures/app/folder/a.png" "$folder/$name"
  e2e_run "$kavlo" "$folder"
  local win x y w h
  win=$(e2e_find_window kavlo)
  read -r x y w h <<<"$(e2e_geometry "$win")"
  bar_passes() {
    e2e_screenshot "$shot"
    /usr/bin/convert "$shot" -crop "700x36+$x+$y" +repage "$shot.bar.png"
    "$@" "$shot.bar.png"
  }
  # The rebuild of the atlas runs in the background: a busy machine only makes the glyphs come later.
  e2e_wait_until 60 "the information bar for '$name'" bar_passes "$@"
  e2e_alive "$E2E_PID" || e2e_fail "kavlo ended: $(cat "$E2E_TMP/stderr")"
  e2e_kill "$E2E_PID"
  e2e_wait_exit 10
}
# Whether the bar holds the name: more than its background's pixels are lit.
has_text() {
  local lit
  lit=$(/usr/bin/convert "$1" -colorspace gray -threshold 50% -format '%[fx:mean]' info:)
  awk -v m="$lit" 'BEGIN { exit !(m > 0.002) }'
}
# Whether the bar holds text that differs in more than 100 pixels from the bar of boxes (a window
# not drawn yet differs too).
unlike_boxes() {
  local differing
  has_text "$1" || return 1
  differing=$(/usr/bin/compare -metric AE "$1" "$shots/names-boxes.png.bar.png" null: 2>&1 || true)
  awk -v n="$differing" 'BEGIN { exit !(n > 100) }'
}

info_bar_of $'\uFFFD\uFFFD \uFFFD\uFFFD \uFFFD\uFFFD\uFFFD.png' "$shots/names-boxes.png" has_text
info_bar_of "写真 사진 カメラ.png" "$shots/names-cjk.png" unlike_boxes
echo "names e2e: ok"
