# Sourced by the scripts and test drivers: whatever a script starts through
# these functions (its programs, a virtual display, the Wine prefix's server)
# ends when the script ends, however it ends: success, failure, Ctrl+C, a
# closed terminal, SIGTERM.
#
#   session_spawn [--out FILE] CMD...
#                          starts CMD in the background, its pid in $spawned_pid
#   session_run CMD...     runs CMD to its end and returns its status; a signal
#                          to the script ends CMD too
#   session_end PID        ends a spawned program and everything in its group
#   session_display        starts Xvfb on a display number it picks itself and
#                          exports DISPLAY; it ends last
#   session_display_answers  whether the X server at $DISPLAY answers
#   session_wine_prefix    claims $WINEPREFIX for this script, ends a server
#                          an interrupted run left behind, ends the server at exit
#
# Each program runs in a process group of its own (setsid), so that what it
# starts in turn ends with it; the traps end the groups newest first, then the
# prefix's server, which takes every Wine program of the prefix with it, then
# the display. A script that sources this installs the traps at once.

session_pids=()
declare -A session_identities=()
session_exit_commands=()
session_xvfb_pid=
session_prefix_lock=
session_name=${session_name:-$(basename "$0")}

# Whether any live process (not a zombie) is left in process group $1.
session_group_alive() {
  ps -eo pgid=,stat= | awk -v g="$1" '$1 == g && $2 !~ /^Z/ { found = 1 } END { exit !found }'
}

# When process $1 started (clock ticks since boot), or nothing when it is
# gone: a number the system gives to a later process tells apart.
session_identity() {
  local stat
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 0
  stat=${stat##*) }
  set -- $stat
  echo "${20}"
}

# Ends process group $1 (a spawned program and what it started): SIGTERM,
# then SIGKILL for what is still there after a few seconds. The shell reaps
# a program that ended by itself, and the system may give its number to a
# later process: a number that now belongs to a process started since is
# left alone. What fails here (a group already gone) is no failure of the
# script's, also under `set -e`.
session_end() {
  local pid=$1 i now
  now=$(session_identity "$pid")
  if [ -z "$now" ] || [ "$now" = "${session_identities[$pid]:-$now}" ]; then
    kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
    for ((i = 0; i < 50; i++)); do
      session_group_alive "$pid" || break
      sleep 0.1
    done
    kill -KILL -- "-$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
  session_forget "$pid"
}

session_forget() {
  local kept=() i
  for i in "${session_pids[@]}"; do [ "$i" = "$1" ] || kept+=("$i"); done
  session_pids=("${kept[@]}")
  unset "session_identities[$1]"
}

# With --out FILE the program's output and errors go to FILE; the child
# opens it, so that a FIFO there does not hold up the script. The prefix
# lock's descriptor is not handed on: a Wine server started by a program
# would otherwise hold the lock past the end of the script.
session_spawn() {
  local out=
  if [ "$1" = --out ]; then
    out=$2
    shift 2
  fi
  if [ -n "$session_prefix_lock" ] && [ -n "$out" ]; then
    setsid "$@" >"$out" 2>&1 {session_prefix_fd}>&- &
  elif [ -n "$session_prefix_lock" ]; then
    setsid "$@" {session_prefix_fd}>&- &
  elif [ -n "$out" ]; then
    setsid "$@" >"$out" 2>&1 &
  else
    setsid "$@" &
  fi
  spawned_pid=$!
  session_pids+=("$spawned_pid")
  session_identities[$spawned_pid]=$(session_identity "$spawned_pid")
}

# Commands (strings) run at exit, after the programs have ended.
session_at_exit() { session_exit_commands+=("$1"); }

# `wait` returns early when a trapped signal arrives, and the trap then ends
# the program; a foreground command would keep the trap waiting until it ended.
session_run() {
  session_spawn "$@"
  local pid=$spawned_pid status
  wait "$pid"
  status=$?
  session_forget "$pid"
  return "$status"
}

session_cleanup() {
  local status=$? i
  trap - EXIT INT TERM HUP
  # Everything below is tried, whatever fails.
  set +e
  for ((i = ${#session_pids[@]} - 1; i >= 0; i--)); do
    session_end "${session_pids[i]}"
  done
  for i in "${session_exit_commands[@]}"; do eval "$i"; done
  if [ -n "$session_prefix_lock" ]; then
    wineserver -k >/dev/null 2>&1
    timeout 30 wineserver -w >/dev/null 2>&1
  fi
  if [ -n "$session_xvfb_pid" ]; then
    kill -TERM "$session_xvfb_pid" 2>/dev/null
    wait "$session_xvfb_pid" 2>/dev/null
  fi
  exit "$status"
}

# A signal ends the script with 128 + its number, and says so: an end from
# outside leaves no other trace in its output. (Its terminal may be gone.)
session_signalled() {
  echo "$session_name: ended by SIG$1" >&2 || true
  exit "$2"
}

trap session_cleanup EXIT
trap 'session_signalled INT 130' INT
trap 'session_signalled TERM 143' TERM
trap 'session_signalled HUP 129' HUP

# A display of our own: Xvfb binds the first free display number itself and
# writes it to a descriptor once it accepts connections, so two runs at once
# never share a server. That the socket of that number is our server's is
# checked, not assumed.
session_display() {
  local ready log number i
  ready=$(mktemp)
  log=$(mktemp)
  setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$ready" >"$log" 2>&1 &
  session_xvfb_pid=$!
  for ((i = 0; i < 300; i++)); do
    number=$(head -n1 "$ready")
    [ -n "$number" ] && break
    kill -0 "$session_xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$ready"
  if [ -z "$number" ]; then
    echo "$session_name: the virtual display did not come up:" >&2
    cat "$log" >&2
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
  if ! session_listens "$session_xvfb_pid" "/tmp/.X11-unix/X$number"; then
    echo "$session_name: display :$number is not served by the Xvfb this script started" >&2
    return 1
  fi
  export DISPLAY=":$number"
  if ! session_display_answers; then
    echo "$session_name: the virtual display $DISPLAY does not answer" >&2
    return 1
  fi
}

# Whether the X server at $DISPLAY answers. Xvfb at times drops a connection
# made just as another client leaves (measured here: 1 in 12 back to back,
# 1 in 3 on a loaded machine, none 50 ms apart), so one refusal is not taken
# for an answer.
session_display_answers() {
  local try
  for try in 1 2 3; do
    xdpyinfo >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  return 1
}

# Whether process $1 holds the listening Unix socket at path $2 (or its
# abstract twin), by the sockets' inodes.
session_listens() {
  local inodes
  inodes=$(find "/proc/$1/fd" -lname 'socket:*' -printf '%l\n' 2>/dev/null | tr -dc '0-9\n')
  [ -n "$inodes" ] || return 1
  awk -v path="$2" 'NR == FNR { mine[$1] = 1; next }
    ($8 == path || $8 == "@" path) && ($7 in mine) { found = 1 } END { exit !found }' \
    <(echo "$inodes") /proc/net/unix
}

# One script at a time uses a prefix: the lock next to it says which. Holding
# it, a server still running for the prefix is a leftover of an interrupted
# run, and ending it lets `wineserver -p` start ours.
session_wine_prefix() {
  : "${WINEPREFIX:?}"
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec {session_prefix_fd}>"$WINEPREFIX.lock"
  if ! flock -n "$session_prefix_fd"; then
    echo "$session_name: another run is using the Wine prefix $WINEPREFIX (lock $WINEPREFIX.lock);" \
      "wait for it to end" >&2
    return 1
  fi
  session_prefix_lock=$WINEPREFIX.lock
  if wineserver -k >/dev/null 2>&1; then
    echo "$session_name: ended a Wine server left running for $WINEPREFIX by an earlier run" >&2
    timeout 30 wineserver -w >/dev/null 2>&1 || true
  fi
  return 0
}

# The CPUs this script may run on, one number a line (they need not start at 0).
session_cpus() {
  local range first last
  for range in $(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr ',' ' '); do
    first=${range%-*}
    last=${range#*-}
    seq "$first" "$last"
  done
}
