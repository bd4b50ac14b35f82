# Shell helpers shared by the benches (sourced).

cpu_ticks() {  # pid -> user + system CPU time in clock ticks
  local stat
  stat=$(<"/proc/$1/stat")
  stat=${stat##*) }  # the name may hold spaces: count from its closing parenthesis
  read -r -a fields <<<"$stat"
  echo $((fields[11] + fields[12]))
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
