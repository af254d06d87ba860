#!/usr/bin/env bash
# Starts the dialog program under Wine in the background, then the probe that
# drives it; the probe's exit code is the test's. Needs DISPLAY and WINEPREFIX.
# Usage: run_dialog_test.sh DIALOG.exe PROBE.exe SCENARIO [VAR=VALUE...]
# (the variables are given to the dialog only).
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/lib/session.sh"
dialog=$1 probe=$2 scenario=$3
shift 3
: "${DISPLAY:?a display is needed}" "${WINEPREFIX:?a Wine prefix is needed}"

KESTRAPOD_WINE_TIMEOUT=150 session_spawn env "$@" "$root/scripts/wine-run" "$dialog"
dialog_pid=$spawned_pid

KESTRAPOD_WINE_TIMEOUT=200 session_run "$root/scripts/wine-run" "$probe" "$scenario"
rc=$?
[ "$rc" -eq 0 ] || echo "the probe ended with status $rc" >&2

# The probe ends the program; give it a moment, then make sure it is gone.
for _ in $(seq 100); do kill -0 "$dialog_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$dialog_pid" 2>/dev/null; then
  echo "the dialog program was still running; stopping it" >&2
  session_end "$dialog_pid"
  rc=1
fi
exit "$rc"
