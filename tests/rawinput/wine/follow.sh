#!/usr/bin/env bash
# Runs a Windows program under Wine and moves the X pointer as it asks:
#   READY <left> <top> <right> <bottom>   the pointer comes from outside onto
#                                         the middle of that window
#   MOVE <dx> <dy>                        a relative pointer move
#   CLICK <button>                        a click of that X button
# Its exit status is the program's.
# Usage: follow.sh <program.exe> [arguments...]
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/pointer.sh"

start_program "$@" || exit 1
while IFS= read -r -t 120 line <&3; do
  line=${line%$'\r'}
  echo "$line" | tee -a "$out/transcript"
  case $line in
    READY*)
      read -r _ left top right bottom <<<"$line"
      park_pointer
      xdotool mousemove $(((left + right) / 2)) $(((top + bottom) / 2))
      ;;
    MOVE*)
      read -r _ dx dy <<<"$line"
      xdotool mousemove_relative -- "$dx" "$dy"
      ;;
    CLICK*)
      read -r _ button <<<"$line"
      xdotool click "$button"
      ;;
  esac
done
finish_program
