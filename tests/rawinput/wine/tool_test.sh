#!/usr/bin/env bash
# Checks kestrapod-events.exe under Wine: its help, its refusal of a bad
# command line, the lines it prints while the pointer moves and clicks over
# its window, its stop on Ctrl+C, its time limit under a flood of input, and
# its message when there is no mouse.
# Usage: tool_test.sh help|bad|events|interrupt|flood|no-mice <kestrapod-events.exe>
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/pointer.sh"

mode=$1
exe=$2

# Runs the tool to its end; its output in $out/stdout and $out/stderr, its status in $status.
run_tool()
{
  KESTRAPOD_WINE_TIMEOUT=60 session_run "$root/scripts/wine-run" "$exe" "$@" >"$out/stdout" 2>"$out/stderr"
  status=$?
  sed -i 's/\r$//' "$out/stdout" "$out/stderr"
}

expect_status()
{
  [ "$status" -eq "$1" ] || fail "$2: exit status $status, expected $1"
}

# The output file $1 has a line matching the extended regular expression $2.
expect_line()
{
  grep -Eq -- "$2" "$out/$1" || { cat "$out/stdout" "$out/stderr"; fail "no line in $1 matches: $2"; }
}

case $mode in
help)
  for arg in --help -h; do
    run_tool "$arg"
    expect_status 0 "$arg"
    [ "$(head -n1 "$out/stdout")" = "Usage: kestrapod-events [--duration SECONDS] [--timed] [--info] [--window]" ] || fail "$arg: first line"
    for word in --duration --window Ctrl+C RelativeMotion ButtonChange WheelStep DeviceLost; do
      expect_line stdout -- "$word"
    done
    [ ! -s "$out/stderr" ] || fail "$arg wrote to stderr"
  done
  # Help wins over a bad option after it, and starts nothing.
  run_tool --help --bogus
  expect_status 0 "--help --bogus"
  grep -q "Mice found" "$out/stdout" && fail "--help started the library"
  ;;
bad)
  check_refused()
  {
    local expected=$1
    shift
    run_tool "$@"
    expect_status 2 "$*"
    [ ! -s "$out/stdout" ] || fail "$*: wrote to stdout"
    expect_line stderr "^kestrapod-events: $expected"
    expect_line stderr "^Try 'kestrapod-events --help'\.$"
  }
  check_refused "unknown argument: --bogus$" --bogus
  check_refused "unknown argument: 5$" 5
  check_refused "not a number of seconds from 1 to 1000000: abc$" --duration abc
  check_refused "not a number of seconds from 1 to 1000000: 0$" -d 0
  check_refused "not a number of seconds from 1 to 1000000: -3$" --duration=-3
  check_refused "not a number of seconds from 1 to 1000000: 1000001$" -d 1000001
  check_refused "missing number of seconds after: --duration$" --window --duration
  ;;
events)
  park_pointer
  start_program "$exe" --window --duration 8
  read_until Window 90 || fail "no window line"
  read -r left top right bottom <<<"$(sed -E 's/^Window at ([-0-9]+),([-0-9]+) to ([-0-9]+),([-0-9]+):.*/\1 \2 \3 \4/' <<<"$line")"
  read_until Reading 30 || fail "no Reading line"
  park_pointer
  xdotool mousemove $(((left + right) / 2)) $(((top + bottom) / 2))
  # Wine merges motions the program has not read yet: the scripted move
  # waits until the move onto the window has come out on its own.
  read_until "#0 [" 30 || fail "the move onto the window gave no event"
  xdotool mousemove_relative 5 3
  sleep 0.3
  xdotool click 1
  finish_program
  status=$?
  cp "$out/transcript" "$out/stdout"
  expect_status 0 "a timed run"
  # Every event line has the documented form, with mouse 0's label as listed.
  label=$(grep -E '^  #0 \[' "$out/stdout" | sed -E 's/^  #0 \[(.*)\]$/\1/')
  [ -n "$label" ] || fail "mouse 0 not listed"
  events=$(grep -E '^#' "$out/stdout")
  form='^#0 \[.*\] (RelativeMotion (x|y) -?[0-9]+|AbsoluteMotion (x|y) -?[0-9]+|ButtonChange (left|right|middle|fourth|fifth) [01]|WheelStep wheel [+-]1|DeviceLost)$'
  grep -Evq -- "$form" <<<"$events" && fail "an event line of another form: $(grep -Ev -- "$form" <<<"$events" | head -n1)"
  grep -Fvq -- "#0 [$label] " <<<"$events" && fail "an event line without mouse 0's label"
  # The move onto the window comes first, as relative motion; then exactly the script.
  expected="#0 [$label] RelativeMotion x 5
#0 [$label] RelativeMotion y 3
#0 [$label] ButtonChange left 1
#0 [$label] ButtonChange left 0"
  [ "$(tail -n4 <<<"$events")" = "$expected" ] || fail "the last events are not the script's"
  head -n -4 <<<"$events" | grep -vq RelativeMotion && fail "the move onto the window gave more than motion"
  count=$(grep -c '' <<<"$events")
  [ "$(tail -n1 "$out/stdout")" = "Stopped after $count events." ] || fail "last line"
  ;;
interrupt)
  # Ctrl+C at once after the readiness line, and earlier, while the tool
  # still sets up: either way it stops the library and says so.
  # timeout, at the head of the Wine call, hands the signal on; Wine makes it Ctrl+C.
  for at in Reading Window; do
    park_pointer
    start_program "$exe" --window
    read_until "$at" 90 || fail "no $at line"
    kill -INT "$program_pid"
    finish_program
    status=$?
    cp "$out/transcript" "$out/stdout"
    rm -f "$out/pipe" "$out/transcript"
    expect_status 0 "Ctrl+C at the $at line"
    tail -n1 "$out/stdout" | grep -Eq '^Stopped after [0-9]+ events\.$' || fail "last line after Ctrl+C at the $at line"
  done
  ;;
flood)
  # A steady flood of input, faster than the tool's output is read, so that
  # events keep waiting: a wheel step up or down and a motion of one pixel,
  # back and forth (Wine merges motions only when nothing stands between),
  # 100 times a second, about a busy mouse's rate.
  flood_script=$(cat <<'PY'
import time
from lib import xclient
client = xclient.Client()
start, unit = time.monotonic(), 0
while True:
    button, step = (4, 1) if unit % 2 == 0 else (5, -1)
    client.press_button(button, True)
    client.press_button(button, False)
    client.move_pointer(step, 0)
    client.flush()
    unit += 1
    time.sleep(max(0.0, start + unit / 100 - time.monotonic()))
PY
  )
  # The tool's output is read 50 lines a second while $out/slow is there,
  # then as fast as it comes, through a pipe of the smallest size, so that
  # the tool soon writes no faster than that.
  # It notes, in $out/began, when the readiness line came: the tool's time
  # runs from there.
  reader_script=$(cat <<'PY'
import fcntl, os, sys, time
pipe, copy, slow, began = sys.argv[1:]
fd = os.open(pipe, os.O_RDONLY)
fcntl.fcntl(fd, fcntl.F_SETPIPE_SZ, 4096)
with os.fdopen(fd, "rb", buffering=0) as source, open(copy, "ab", buffering=0) as out:
    for line in iter(source.readline, b""):
        if line.startswith(b"Reading events") and not os.path.exists(began):
            with open(began, "w") as note:
                note.write(str(time.time_ns() // 1000))
        out.write(line.replace(b"\r\n", b"\n"))
        if os.path.exists(slow):
            time.sleep(0.02)
PY
  )
  wait_line()
  {
    local i
    for ((i = 0; i < 900; i++)); do
      grep -q "$1" "$out/stdout" 2>/dev/null && return 0
      kill -0 "$tool" 2>/dev/null || return 1
      sleep 0.1
    done
    return 1
  }
  park_pointer
  mkfifo "$out/pipe"
  touch "$out/slow" "$out/stdout"
  KESTRAPOD_WINE_TIMEOUT=60 session_spawn --out "$out/pipe" "$root/scripts/wine-run" "$exe" --window --duration 2
  tool=$spawned_pid
  python3 -c "$reader_script" "$out/pipe" "$out/stdout" "$out/slow" "$out/began" &
  reader=$!
  wait_line '^Window at' || { cat "$out/stdout"; fail "no window line"; }
  read -r left top right bottom <<<"$(sed -nE 's/^Window at ([-0-9]+),([-0-9]+) to ([-0-9]+),([-0-9]+):.*/\1 \2 \3 \4/p' "$out/stdout")"
  xdotool mousemove $(((left + right) / 2)) $(((top + bottom) / 2))
  wait_line '^Reading events' || { cat "$out/stdout"; fail "no Reading line"; }
  session_spawn python3 -c "$flood_script"
  flooder=$spawned_pid
  # The flood lasts until the tool ends: a tool that read on while input
  # kept coming would run into its 60 s limit.
  wait "$tool"
  status=$?
  ended=${EPOCHREALTIME/./}
  session_forget "$tool"
  session_end "$flooder"
  rm -f "$out/slow"
  wait "$reader"
  took=$(((ended - $(cat "$out/began")) / 1000))
  events=$(grep -c '^#0 ' "$out/stdout")
  echo "--duration 2 under a flood: ended $took ms after its Reading line came, after $events events"
  expect_status 0 "a timed run under a flood"
  [ "$took" -ge 1500 ] || fail "ended after $took ms, before its time"
  # Room for a busy machine, where ending a Wine process alone can take a
  # second or more; still far short of where a flood that kept it reading
  # would end it.
  [ "$took" -le 6000 ] || fail "ended $took ms after its Reading line came, more than 4 s after its 2 s"
  grep -q '^#0 .* WheelStep' "$out/stdout" || fail "no wheel step of the flood came out"
  [ "$(tail -n1 "$out/stdout")" = "Stopped after $events events." ] || fail "last line: $(tail -n1 "$out/stdout")"
  ;;
no-mice)
  run_tool --duration 1
  cat "$out/stdout"
  expect_status 1 "no mouse"
  [ "$(cat "$out/stdout")" = "No mice found: the system reports no mouse, or offers no raw input." ] || fail "no-mouse text"
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
echo "PASS $mode"
