# Sourced by the wrappers that start daemons for a command (with-keyring,
# with-a11y-bus). Their own trap stops what they started when they end normally or on
# a signal they can catch; a wrapper killed outright (SIGKILL, as a test that times
# out kills it) runs no trap, and its daemons would run on for good. A watcher holds
# the read end of a pipe that only the wrapper writes to: when the wrapper ends,
# however it ends, the watcher reads the end of it and stops every process the
# wrapper named that is still running, then removes the work folder.
#
#   watch_wrapper WORK          start the watcher (fd 9 is the wrapper's end)
#   watched PID                 a process the watcher stops when the wrapper is killed
#   ... start each long-lived child with 9>&- so that only the wrapper holds the pipe.
# The wrapper's own cleanup removes WORK after stopping its children; the watcher then
# finds nothing to stop.

watch_wrapper_run() {
  local work="$1" pid
  exec >/dev/null 2>&1
  # A signal meant for the wrapper's whole process group leaves the watcher to its job.
  trap '' INT TERM HUP
  cat >/dev/null
  [ -f "$work/watched" ] || return 0
  local pids=()
  while read -r pid; do pids=("$pid" "${pids[@]}"); done <"$work/watched"
  # Newest first, as the wrapper's own cleanup stops them.
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for _ in $(seq 50); do
    local running=""
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && running=1; done
    [ -n "$running" ] || break
    sleep 0.1
  done
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}

watch_wrapper() {
  exec 9> >(watch_wrapper_run "$1")
  watched_work="$1"
}

watched() { echo "$1" >>"$watched_work/watched"; }
