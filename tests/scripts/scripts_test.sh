#!/usr/bin/env bash
# The scripts end what they start and survive what an earlier run left:
#   run-again  scripts/run --windows (the dialog's part) on the display, stopped by Ctrl+C, a closed terminal
#              and SIGTERM while the dialog is up, leaves no Wine process of its
#              prefix behind; after a run killed outright (its server and dialog
#              left running), the next run says so, ends them, shows the dialog,
#              and closes cleanly when the dialog is closed.
#   displays   two display set-ups at once each get a server of their own, and
#              each server ends with its script, also on SIGTERM.
# Usage: scripts_test.sh run-again|displays   (run-again needs DISPLAY)
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/lib/session.sh"
mode=$1
out=$(mktemp -d)
session_at_exit 'rm -rf "$out"'

fail() {
  echo "scripts test: $*" >&2
  exit 1
}

# Processes (pids) that run with the given Wine prefix.
prefix_processes() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    grep -qzx "WINEPREFIX=$1" "$environ" 2>/dev/null && echo "$pid"
  done
}

# Whether any of the given processes still runs (a zombie does not).
running() {
  local pid state
  for pid; do
    state=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1)
    [ -n "$state" ] && [ "$state" != Z ] && return 0
  done
  return 1
}

# Waits up to $2 seconds for `$1` (a command) to hold.
wait_until() {
  local deadline=$((SECONDS + $2))
  while [ "$SECONDS" -lt "$deadline" ]; do
    eval "$1" && return 0
    sleep 0.1
  done
  return 1
}

case $mode in
run-again)
  : "${DISPLAY:?a display is needed}"
  prefix="$root/build/wine-prefix-run"
  dialog_window() { xdotool search --onlyvisible --name '^KestrapodDlg$' >/dev/null 2>&1; }
  # Waits for the run's dialog on this display ($1: when). A run that ends
  # first fails at once: one that does not see this display makes one of its
  # own and ends.
  run_shows_dialog() {
    local deadline=$((SECONDS + 300))
    while ! dialog_window; do
      kill -0 "$run" 2>/dev/null || { cat "$out/run.log"; fail "scripts/run ended before its dialog showed ($1)"; }
      [ "$SECONDS" -lt "$deadline" ] || { cat "$out/run.log"; fail "the dialog did not show ($1)"; }
      sleep 0.3
    done
  }
  # Starts scripts/run as a terminal runs it, with Ctrl+C not ignored as it
  # is for a background job of a script ($1: when). The first run may boot
  # the prefix.
  start_run() {
    session_spawn --out "$out/run.log" python3 -c \
      'import os, signal, sys; signal.signal(signal.SIGINT, signal.SIG_DFL); os.execv(sys.argv[1], sys.argv[1:])' \
      "$root/scripts/run" --windows
    run=$spawned_pid
    run_shows_dialog "$1"
  }
  [ -z "$(prefix_processes "$prefix")" ] || fail "Wine processes of $prefix run before the test"
  # The run killed below leaves its server and dialog; they end with the test.
  session_at_exit 'WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1'
  for signal in INT HUP TERM; do
    start_run "before SIG$signal"
    kill -"$signal" "$run"
    wait_until '! kill -0 "$run" 2>/dev/null' 60 || fail "scripts/run did not end on SIG$signal"
    session_forget "$run"
    wait_until '[ -z "$(prefix_processes "$prefix")" ]' 30 ||
      fail "after SIG$signal these Wine processes were left: $(prefix_processes "$prefix" | xargs ps -o cmd= -p)"
    echo "ok: scripts/run ended on SIG$signal and left nothing of its prefix"
  done

  # Killed outright: nothing of it could clean up.
  start_run "before SIGKILL"
  kill -KILL "$run"
  wait "$run" 2>/dev/null
  session_forget "$run"
  [ -n "$(prefix_processes "$prefix")" ] || fail "nothing was left after SIGKILL; the next check would prove nothing"
  left=$(prefix_processes "$prefix" | xargs)
  session_spawn --out "$out/run.log" "$root/scripts/run" --windows
  run=$spawned_pid
  wait_until 'grep -q "ended a Wine server left running for $prefix" "$out/run.log"' 300 ||
    { cat "$out/run.log"; fail "the second run did not say it ended the leftover server"; }
  # The left dialog's window goes with its process; the one then shown is the new run's.
  wait_until '! running $left' 30 || fail "the leftover processes did not end: $left"
  run_shows_dialog "after the leftover was ended"
  echo "ok: the next run ended the leftover server and shows the dialog"
  # Closed as a user would: Return dismisses the message box (the small
  # window), Escape ends the main dialog.
  # Leaves the widest visible window titled KestrapodDlg in $window, its width in $width.
  widest() {
    local id w
    width=0 window=
    for id in $(xdotool search --onlyvisible --name '^KestrapodDlg$' 2>/dev/null); do
      w=$(xwininfo -id "$id" 2>/dev/null | awk '/Width:/ {print $2}')
      if [ "${w:-0}" -gt "$width" ]; then width=$w window=$id; fi
    done
  }
  widest
  [ "$width" -lt 600 ] && xdotool key --window "$window" Return 2>/dev/null
  wait_until 'widest; [ "$width" -ge 600 ]' 60 || fail "the main dialog did not show"
  xdotool key --window "$window" Escape 2>/dev/null
  wait_until '! kill -0 "$run" 2>/dev/null' 60 || fail "scripts/run did not end when the dialog was closed"
  wait "$run"
  status=$?
  session_forget "$run"
  [ "$status" -eq 0 ] || { cat "$out/run.log"; fail "scripts/run ended with $status after the dialog was closed"; }
  wait_until '[ -z "$(prefix_processes "$prefix")" ]' 30 || fail "Wine processes were left after a clean end"
  echo "ok: closing the dialog ends scripts/run with 0 and leaves nothing"
  ;;
displays)
  # Each set-up reports its display and server, then waits to be ended.
  setup='source "$1/scripts/lib/session.sh"; session_display || exit 1
         echo "$DISPLAY $session_xvfb_pid" >"$2"; sleep 1000 & wait'
  for round in 1 2 3 4 5; do
    rm -f "$out"/a "$out"/b
    session_spawn bash -c "$setup" - "$root" "$out/a"
    first=$spawned_pid
    session_spawn bash -c "$setup" - "$root" "$out/b"
    second=$spawned_pid
    wait_until '[ -s "$out/a" ] && [ -s "$out/b" ]' 60 || fail "round $round: a display did not come up"
    read -r display_a server_a <"$out/a"
    read -r display_b server_b <"$out/b"
    [ "$display_a" != "$display_b" ] || fail "round $round: both set-ups got $display_a"
    for side in a b; do
      eval "display=\$display_$side server=\$server_$side"
      session_listens "$server" "/tmp/.X11-unix/X${display#:}" || fail "round $round: $display is not served by $server"
      DISPLAY=$display session_display_answers || fail "round $round: $display does not answer"
    done
    # One ends on SIGTERM, the other the way the session ends any program.
    kill -TERM "$first"
    session_end "$second"
    wait_until '! kill -0 "$server_a" 2>/dev/null && ! kill -0 "$server_b" 2>/dev/null' 10 ||
      fail "round $round: a display server outlived its script"
    # What is left of the first is this test's own sleep.
    session_end "$first"
  done
  echo "ok: five rounds of two set-ups at once, each on a server of its own, each ended with its script"
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
echo "PASS $mode"
