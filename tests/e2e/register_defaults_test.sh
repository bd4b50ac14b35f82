#!/usr/bin/env bash
# Registering puts kavlo among the applications for its file types and folders and leaves every
# default the desktop had as it was, with and without a system default list; unregistering takes
# back every file and key it added. The desktop's own tools judge: xdg-mime and gio.
# Arguments: the kavlo binary and the fixture folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

e2e_copy_program "$1" "$E2E_TMP"
kavlo=$E2E_TMP/kavlo
types=(image/jpeg image/png image/gif image/webp image/bmp image/tiff image/heic image/heif image/avif
  image/vnd.microsoft.icon video/mp4 video/quicktime inode/directory)
mime_types=$(printf '%s;' "${types[@]}")
export XDG_CURRENT_DESKTOP=X-Generic  # xdg-mime's rules for no particular desktop

# The system: another viewer (and, in some cases, a third program) installed with their types, a
# MIME cache as the system's packages make it, and optionally a default list.
make_system() {  # make_system WITH_DEFAULT_LIST
  rm -rf "$E2E_TMP/system" "$E2E_TMP/sysconfig" "$HOME"
  mkdir -p "$E2E_TMP/system/applications" "$E2E_TMP/sysconfig" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
  export XDG_DATA_DIRS=$E2E_TMP/system XDG_CONFIG_DIRS=$E2E_TMP/sysconfig
  local app
  for app in viewer other; do
    printf '[Desktop Entry]\nType=Application\nName=%s\nExec=/bin/true %%f\nMimeType=%s\n' "$app" "$mime_types" \
      >"$E2E_TMP/system/applications/$app.desktop"
  done
  update-desktop-database "$E2E_TMP/system/applications"
  if [[ $1 == yes ]]; then
    { echo "[Default Applications]"; printf '%s=other.desktop;\n' "${types[@]}"; } >"$E2E_TMP/sysconfig/mimeapps.list"
  fi
}

defaults() {
  local type
  for type in "${types[@]}"; do
    printf '%s xdg-mime=%s gio=%s\n' "$type" "$(xdg-mime query default "$type")" \
      "$(gio mime "$type" | sed -n "s/^Default application for .*: //p")"
  done
}

# The user's files, but the program's own key store, whose keys are looked at by themselves.
user_files() {
  (cd "$HOME" && find . -type f -not -path './.config/kavlo/*' | sort | while read -r f; do echo "== $f"; cat "$f"; done)
}

for with_list in no yes; do
  make_system "$with_list"
  # A file the user had, with a line of another program's.
  printf '[Added Associations]\ntext/plain=editor.desktop;\n' >"$XDG_CONFIG_HOME/mimeapps.list"
  before=$(defaults)
  grep -q 'kavlo' <<<"$before" && e2e_fail "kavlo is a default before registering: $before"
  files_before=$(user_files)

  "$kavlo" --register >/dev/null || e2e_fail "--register failed"
  after=$(defaults)
  [[ $after == "$before" ]] || e2e_fail "default list $with_list: the defaults changed:
$(diff <(echo "$before") <(echo "$after"))"
  for type in "${types[@]}"; do
    # Read whole first: grep -q would end the pipe early, and pipefail would take that as a failure.
    offered=$(gio mime "$type")
    grep -qx $'\tkavlo.desktop' <<<"$offered" || e2e_fail "kavlo is not offered for $type: $(gio mime "$type")"
  done
  [[ -e $XDG_DATA_HOME/applications/mimeinfo.cache ]] && e2e_fail "a user-level MIME cache was made"

  "$kavlo" --unregister >/dev/null || e2e_fail "--unregister failed"
  [[ $(defaults) == "$before" ]] || e2e_fail "default list $with_list: the defaults changed after unregistering"
  grep -q kavlo <<<"$(gio mime image/jpeg)" && e2e_fail "kavlo still offered after unregistering"
  if grep -q '^\[HKEY_CURRENT_USER\\Software' "$XDG_CONFIG_HOME/kavlo/registry.reg"; then
    e2e_fail "keys left after unregistering: $(cat "$XDG_CONFIG_HOME/kavlo/registry.reg")"
  fi
  files_after=$(user_files)
  [[ $files_after == "$files_before" ]] || e2e_fail "default list $with_list: files left after unregistering:
$(diff <(echo "$files_before") <(echo "$files_after"))"
done
echo "register defaults e2e: ok"
