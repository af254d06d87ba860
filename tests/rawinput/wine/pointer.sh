# Shared by the drivers: runs a Windows program under Wine with its output on
# a pipe, reads its lines, and moves the X pointer. Source it. What it starts
# ends with the driver, however the driver ends.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
source "$root/scripts/lib/session.sh"
command -v xdotool >/dev/null || { echo "xdotool is missing" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY" >&2; exit 1; }

program_pid=
out=$(mktemp -d)
session_at_exit 'rm -rf "$out"'

fail()
{
  echo "driver: $*" >&2
  kill_program
  exit 1
}

kill_program()
{
  if [ -n "$program_pid" ]; then
    session_end "$program_pid"
    program_pid=
  fi
}

# Starts the program with its output in a FIFO read through descriptor 3,
# copied to our own output as it comes.
start_program()
{
  mkfifo "$out/pipe"
  KESTRAPOD_WINE_TIMEOUT=${KESTRAPOD_WINE_TIMEOUT:-90} session_spawn --out "$out/pipe" "$root/scripts/wine-run" "$@"
  program_pid=$spawned_pid
  exec 3<"$out/pipe"
}

# Reads lines until one begins with $1, within $2 seconds; leaves it in $line.
# Every line read is shown and kept in $out/transcript.
read_until()
{
  local deadline=$((SECONDS + $2))
  while [ $SECONDS -lt $deadline ]; do
    IFS= read -r -t $((deadline - SECONDS + 1)) line <&3 || return 1
    line=${line%$'\r'}
    echo "$line" | tee -a "$out/transcript"
    case $line in "$1"*) return 0 ;; esac
  done
  return 1
}

# Somewhere no window of the session covers, so the next move comes from outside.
park_pointer()
{
  xdotool mousemove 1270 1010
  sleep 0.3
}

# Copies the rest of the program's output and returns its exit status.
finish_program()
{
  while IFS= read -r line <&3; do echo "${line%$'\r'}" | tee -a "$out/transcript"; done
  wait "$program_pid"
  local status=$?
  session_forget "$program_pid"
  program_pid=
  [ "$status" -eq 0 ] || echo "driver: the program ended with status $status" >&2
  return $status
}
