#!/usr/bin/env bash
# Checks kestrapod-events.exe under Wine: its help, its refusal of a bad
# command line, the lines it prints while the pointer moves and clicks over
# its window, its stop on Ctrl+C, and its message when there is no mouse.
# Usage: tool_test.sh help|bad|events|interrupt|no-mice <kestrapod-events.exe>
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/pointer.sh"

mode=$1
exe=$2

# Runs the tool to its end; its output in $out/stdout and $out/stderr, its status in $status.
run_tool()
{
  KESTRAPOD_WINE_TIMEOUT=60 "$root/scripts/wine-run" "$exe" "$@" >"$out/stdout" 2>"$out/stderr"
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
    [ "$(head -n1 "$out/stdout")" = "Usage: kestrapod-events [--duration SECONDS] [--window]" ] || fail "$arg: first line"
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
  park_pointer
  start_program "$exe" --window
  read_until Reading 90 || fail "no Reading line"
  [ "$line" = "Reading events until Ctrl+C." ] || fail "unexpected: $line"
  sleep 1
  # timeout, at the head of the Wine call, hands the signal on; Wine makes it Ctrl+C.
  kill -INT "$program_pid"
  finish_program
  status=$?
  cp "$out/transcript" "$out/stdout"
  expect_status 0 "Ctrl+C"
  tail -n1 "$out/stdout" | grep -Eq '^Stopped after [0-9]+ events\.$' || fail "last line after Ctrl+C"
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
