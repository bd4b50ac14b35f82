# Shell helpers shared by the benches (sourced).

cpu_ticks() {  # pid -> user + system CPU time in clock ticks
  local stat
  stat=$(<"/proc/$1/stat")
  stat=${stat##*) }  # the name may hold spaces: count from its closing parenthesis
  read -r -a fields <<<"$stat"
  echo $((fields[11] + fields[12]))
}

# copy_kavlo BINARY DEST: the program at DEST, and beside it the libraries that lie beside BINARY
# (builds that have them); each copy needs a folder of its own.
copy_kavlo() {
  mkdir -p "$(dirname "$2")"
  cp "$1" "$2"
  local library
  for library in "$(dirname "$1")"/libkavlo-*.so; do
    if [[ -e $library ]]; then cp "$library" "$(dirname "$2")/"; fi
  done
}

# need_viewers NAME...: installs with apt-get the viewers of that name that are missing ("kavlo"
# is ours, and skipped).
need_viewers() {
  local missing=() tool
  for tool in "$@"; do
    [[ $tool == kavlo ]] || command -v "$tool" >/dev/null || missing+=("$tool")
  done
  ((${#missing[@]})) || return 0
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

# wait_idle PID MAX_SECONDS: until the program has used no CPU for a second (its loaders are
# done), at most MAX_SECONDS.
wait_idle() {
  local before after
  for _ in $(seq "$2"); do
    before=$(cpu_ticks "$1")
    sleep 1
    after=$(cpu_ticks "$1")
    ((after == before)) && return 0
  done
  return 0
}

# startup_photos DIR: makes (once) the start-up benches' pictures in DIR: photo_24mp.jpg, a plasma
# texture (decodes like a photo, not like flat colour) with a magenta block in the middle, so that
# the centre pixel tells when the picture itself is on screen, and photo_640x480.jpg from it.
startup_photos() {
  [[ -s $1/photo_24mp.jpg ]] || /usr/bin/convert -seed 7 -size 6000x4000 plasma:fractal -blur 0x1 \
    -fill '#ff00ff' -draw 'rectangle 2600,1700 3400,2300' -quality 92 "$1/photo_24mp.jpg"
  [[ -s $1/photo_640x480.jpg ]] || /usr/bin/convert "$1/photo_24mp.jpg" -resize 640x480 -quality 92 "$1/photo_640x480.jpg"
}
