#!/usr/bin/env bash
# Runs Mendrix.exe /S under Wine with a control library of the maker's kind installed (its
# installation key and VORPEL32.DLL in the product's directory) and one threat file planted, and
# checks that the scan called the library's pause entry point while the threat file was still
# there and its resume entry point after the walk had deleted it, once each. The driver and the
# virtual device are kernel components that Wine cannot host: those ways are tested against
# machine images only.
#   resident_library.sh MENDRIX_EXE MKMACHINE
set -euo pipefail

exe=$(realpath "$1")
mkmachine=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
. "$here/prefix.sh"
drive="$WINEPREFIX/drive_c"
fail() { echo "$1"; [ -f "$drive/Kestrom.log" ] && cat "$drive/Kestrom.log"; exit 1; }

timeout 300 "$wine" wineboot --init >/dev/null 2>&1
"$wineserver" -w
# The scan walks only the prefix's own C:, and not the host's home through Wine's links; the
# program therefore runs from C: too.
keep_only_drive_c
cp "$exe" "$drive/Mendrix.exe"

"$mkmachine" "$here/threats" "$work/threats" >/dev/null
mkdir -p "$drive/Tools"
cp "$work/threats/C/Tools/held.exe" "$drive/Tools/probe.exe"

product="$drive/Program Files/Zelquor/Obris"
mkdir -p "$product"
x86_64-w64-mingw32-g++ -O2 -shared -static -s -o "$product/VORPEL32.DLL" \
  "$here/ResidentLibrary.cpp" "$here/ResidentLibrary.def"
"$wine" reg add 'HKLM\Software\Zelquor\InstalledApps' /v OBRISNT /d 'C:\Program Files\Zelquor\Obris' /f \
  >/dev/null 2>&1 || fail "the installation key could not be written"
# Mendrix.exe starts a session of its own on the display of xvfb-run: in a session started
# without one it finds no display driver and ends without a log.
"$wineserver" -w

cd "$drive"
timeout 600 xvfb-run -a "$wine" 'C:\Mendrix.exe' /S /NOSILENTREBOOT >"$work/wine.out" 2>&1 || {
  echo "Mendrix.exe did not run under Wine:"; cat "$work/wine.out"; exit 1; }
"$wineserver" -w

[ -f "$drive/Kestrom.log" ] || fail "Mendrix.exe left no log: $(cat "$work/wine.out")"
grep -qxF 'C:\Tools\probe.exe: (deleted)' < <(tr -d '\r' <"$drive/Kestrom.log") || fail "the walk did not delete probe.exe"
[ -f "$drive/resident.txt" ] || fail "the library's entry points were not called"
calls=$(tr -d '\r' <"$drive/resident.txt")
[ "$calls" = $'pause present\nresume absent' ] || fail "the library was called as: $(tr '\n' ',' <<<"$calls")"
echo "the library paused the resident scanner before the walk and resumed it after"
