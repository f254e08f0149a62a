#!/usr/bin/env bash
# Runs Mendrix.exe /S /NOFILESCAN under Wine beside two processes of PlantSignature.exe, one that
# holds a process signature of the threat in its memory (planted.exe) and one that holds none
# (innocent.exe), and checks that the run terminated and logged the first and left the second
# running.
#   process_termination.sh MENDRIX_EXE
set -euo pipefail
# The whole Wine session runs on one X display: started on a display of its own after the helpers,
# Mendrix.exe finds no display driver for its windows under Wine 8 and ends without a log.
[ -n "${MENDRIX_WINE_SESSION_DISPLAY:-}" ] || exec env MENDRIX_WINE_SESSION_DISPLAY=1 xvfb-run -a "$0" "$@"

exe=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
root=$(realpath "$here/../..")
. "$here/prefix.sh"
drive="$WINEPREFIX/drive_c"
trap 'touch "$drive/stop.txt" 2>/dev/null || true; remove_prefix' EXIT
# The run writes its command line in upper case, the log's name included.
log="$drive/PROCESSES.LOG"
fail() { echo "$1"; [ -f "$log" ] && cat "$log"; exit 1; }

timeout 300 "$wine" wineboot --init >/dev/null 2>&1
"$wineserver" -w

# Set 6 has no wildcard and its absolute address, 0x456E90, lies in the helper's own image reserve
# when the helper is loaded where the threat is, at 0x400000.
signature_set=6
helper="$work/PlantSignature.exe"
x86_64-w64-mingw32-g++ -std=c++20 -O2 -static -s -I"$root" -I"$root/os/windows" \
  -Wl,--image-base,0x400000 -Wl,--disable-dynamicbase \
  -o "$helper" "$here/PlantSignature.cpp" "$root/definition/TolvanePatterns.cpp"
headers=$(x86_64-w64-mingw32-objdump -p "$helper")
grep -qE '^ImageBase[[:space:]]+0*400000$' <<<"$headers" || fail "PlantSignature.exe is not linked at 0x400000"
characteristics=$(awk '$1 == "DllCharacteristics" { print $2 }' <<<"$headers")
(((16#$characteristics & 0x40) == 0)) || fail "PlantSignature.exe may be moved from 0x400000 (dynamic base)"

mkdir -p "$drive/Tools"
cp "$helper" "$drive/Tools/planted.exe"
cp "$helper" "$drive/Tools/innocent.exe"
cd "$drive"
"$wine" 'C:\Tools\planted.exe' "$signature_set" 'C:\planted.ready' 'C:\stop.txt' &
planted=$!
"$wine" 'C:\Tools\innocent.exe' none 'C:\innocent.ready' 'C:\stop.txt' &
innocent=$!
for _ in $(seq 120); do [ -f planted.ready ] && [ -f innocent.ready ] && break; sleep 0.5; done
[ -f planted.ready ] || fail "planted.exe did not start with signature set $signature_set planted"
[ -f innocent.ready ] || fail "innocent.exe did not start"

timeout 300 "$wine" "$exe" /S /NOFILESCAN /NOSILENTREBOOT '/LOG=C:\PROCESSES.LOG' >"$work/wine.out" 2>&1 || {
  echo "Mendrix.exe did not run under Wine:"; cat "$work/wine.out"; exit 1; }

text=$(tr -d '\r' <"$log")
grep -qxF 'process: planted.exe (terminated)' <<<"$text" || fail "missing log line: process: planted.exe (terminated)"
! grep -qF 'innocent.exe' <<<"$text" || fail "the run logged innocent.exe"
# The run waits for a terminated process; its Unix process may still be winding down.
for _ in $(seq 20); do kill -0 "$planted" 2>/dev/null || break; sleep 0.5; done
! kill -0 "$planted" 2>/dev/null || fail "planted.exe is still running"
kill -0 "$innocent" 2>/dev/null || fail "innocent.exe is no longer running"
touch stop.txt
wait "$innocent" || fail "innocent.exe did not end cleanly when asked to"
echo "the planted process was terminated and logged, the innocent one left running"
