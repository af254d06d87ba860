#!/usr/bin/env bash
# A user32.dll planted where the dynamic linker looks (the current directory
# through an empty LD_LIBRARY_PATH entry, and beside a program whose RUNPATH
# is $ORIGIN) is never loaded by the library, nor even looked for.
# Beside each case, the proof that such a plant would be found by an
# ordinary search.
# Usage: planted_module.sh CLIENT ORIGIN_CLIENT PLANTED_MODULE
set -u
client=$1 origin_client=$2 planted=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KESTRAPOD_PLANTED_MARK=$work/mark
failures=0
check() {
  if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; failures=$((failures + 1)); fi
}

mkdir "$work/current"
cp "$planted" "$work/current/user32.dll"
(cd "$work/current" && LD_LIBRARY_PATH=: python3 -c 'import ctypes; ctypes.CDLL("user32.dll")')
check "an ordinary search finds the plant in the current directory" '[ -e "$KESTRAPOD_PLANTED_MARK" ]'
rm -f "$KESTRAPOD_PLANTED_MARK"
(cd "$work/current" && env -u DISPLAY LD_LIBRARY_PATH=: LD_DEBUG=libs "$client") >"$work/current.out" 2>&1
status=$?
check "the library starts with no mouse and no display" '[ $status -eq 0 ]'
check "the plant in the current directory is not loaded" '[ ! -e "$KESTRAPOD_PLANTED_MARK" ]'
check "the library does not look for user32.dll" '! grep -qi "user32" "$work/current.out"'

mkdir "$work/origin"
cp "$origin_client" "$work/origin/client"
cp "$planted" "$work/origin/user32.dll"
(cd "$work" && env -u DISPLAY -u LD_LIBRARY_PATH LD_DEBUG=libs origin/client) >"$work/origin.out" 2>&1
status=$?
check "the program's RUNPATH searches its own folder" 'grep -q "RUNPATH from file" "$work/origin.out"'
check "the library starts beside the plant" '[ $status -eq 0 ]'
check "the plant beside the program is not loaded" '[ ! -e "$KESTRAPOD_PLANTED_MARK" ]'
check "the library does not look for user32.dll there" '! grep -qi "user32" "$work/origin.out"'

[ $failures -eq 0 ] || { cat "$work/current.out" "$work/origin.out" | grep -v "^ *[0-9]*:$" | tail -40; exit 1; }
