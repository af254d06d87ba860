#!/usr/bin/env bash
# Labels from what Wine's registry holds for its mouse: writes descriptions
# into the mouse's DeviceDesc value, as current Windows stores them (indirect
# strings) and otherwise, and reads the label kestrapod-events prints for
# mouse 0. Puts the value back as it was found when it ends, whatever ends it.
# Usage: registry_label.sh <kestrapod-events.exe>
set -u
root=$(cd "$(dirname "$0")/../../.." && pwd)
exe=$1
key='HKLM\System\CurrentControlSet\Enum\HID\VID_845E&PID_0001\0&0000&0&0'

# Each call within the test's own time limit, so that the restore always runs.
reg() { KESTRAPOD_WINE_TIMEOUT=60 "$root/scripts/wine-run" reg "$@"; }

description()
{
  reg query "$key" /v DeviceDesc 2>/dev/null | tr -d '\r' | sed -n 's/^ *DeviceDesc *REG_SZ *//p'
}

original=$(description)
[ -n "$original" ] || { echo "no DeviceDesc for Wine's mouse under $key" >&2; exit 1; }
echo "DeviceDesc as found: $original"

restore()
{
  reg add "$key" /v DeviceDesc /t REG_SZ /d "$original" /f >/dev/null
  if [ "$(description)" != "$original" ]; then
    echo "could not put DeviceDesc back to: $original" >&2
    exit 1
  fi
}
trap restore EXIT
trap 'exit 130' INT TERM

failures=0
# value<TAB>the label it must give
while IFS=$'\t' read -r value expected; do
  reg add "$key" /v DeviceDesc /t REG_SZ /d "$value" /f >/dev/null || { echo "cannot write: $value" >&2; exit 1; }
  [ "$(description)" = "$value" ] || { echo "the registry does not hold: $value" >&2; exit 1; }
  got=$(KESTRAPOD_WINE_TIMEOUT=60 "$root/scripts/wine-run" "$exe" --duration 1 | tr -d '\r' |
        sed -n 's/^  #0 \[\(.*\)\]$/\1/p')
  if [ "$got" = "$expected" ]; then
    echo "PASS [$value] gives [$got]"
  else
    echo "FAIL [$value] gives [$got], expected [$expected]"
    failures=$((failures + 1))
  fi
done <<'CASES'
@msmouse.inf,%hid.mousedevice%;HID-compliant mouse	HID-compliant mouse
@oem7.inf,%a;b%;Gaming mouse	Gaming mouse
@input.inf,%mouse%;	Unidentified input device
@input.inf,%mouse%	@input.inf,%mouse%
Vendor; wireless mouse	Vendor; wireless mouse
CASES

[ "$failures" -eq 0 ]
