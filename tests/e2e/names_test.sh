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

# The information bar of a folder whose one picture has the given name.
info_bar_of() {  # info_bar_of NAME SHOT
  local folder
  folder=$(mktemp -d "$E2E_TMP/folder.XXXXXX")
  cp "$fixtures/app/folder/a.png" "$folder/$1"
  e2e_run "$kavlo" "$folder"
  local win x y w h
  win=$(e2e_find_window kavlo)
  sleep 3  # the rebuild of the atlas runs in the background
  read -r x y w h <<<"$(e2e_geometry "$win")"
  e2e_screenshot "$2"
  /usr/bin/convert "$2" -crop "700x36+$x+$y" +repage "$2.bar.png"
  kill -0 "$E2E_PID" 2>/dev/null || e2e_fail "kavlo ended: $(cat "$E2E_TMP/stderr")"
  kill "$E2E_PID"
  e2e_wait_exit 10
}

kavlo=$1
fixtures=$2
info_bar_of "写真 사진 カメラ.png" "$shots/names-cjk.png"
info_bar_of $'\uFFFD\uFFFD \uFFFD\uFFFD \uFFFD\uFFFD\uFFFD.png' "$shots/names-boxes.png"
differing=$(/usr/bin/compare -metric AE "$shots/names-cjk.png.bar.png" "$shots/names-boxes.png.bar.png" null: 2>&1 || true)
awk -v n="$differing" 'BEGIN { exit !(n > 100) }' ||
  e2e_fail "the CJK name looks like boxes ($differing pixels differ)"
echo "names e2e: ok"
