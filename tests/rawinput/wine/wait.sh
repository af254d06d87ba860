#!/usr/bin/env bash
# Runs real_wait_test.exe under Wine and plays the user's part: moves the
# pointer onto the program's window at READY, and by 4 to the right once the
# program says it is WAITING.
# Usage: wait.sh <real_wait_test.exe>
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/pointer.sh"

start_program "$1" || exit 1
read_until READY 90 || fail "no READY from the program"
read -r _ left top right bottom <<<"$line"
park_pointer
xdotool mousemove $(((left + right) / 2)) $(((top + bottom) / 2))
read_until WAITING 60 || fail "no WAITING from the program"
# The program is in its wait by now or soon; the motion lands in it either way.
sleep 0.3
xdotool mousemove_relative 4 0
finish_program
