#!/usr/bin/env bash
# Runs real_system_test.exe under Wine and plays the user's part through the
# X server: waits for READY, moves the pointer onto the program's window,
# waits for SCRIPT, then moves, clicks and turns the wheel.
# Usage: drive.sh <real_system_test.exe>
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/pointer.sh"

exe=$1
start_program "$exe" || exit 1

read_until READY 90 || fail "no READY from the program"
read -r _ left top right bottom <<<"$line"
park_pointer
xdotool mousemove $(((left + right) / 2)) $(((top + bottom) / 2))

read_until SCRIPT 30 || fail "no SCRIPT from the program"
xdotool mousemove_relative 5 3
sleep 0.2
for button in 1 3 2 8 4 5; do
  xdotool click "$button"
  sleep 0.2
done

finish_program
