#!/usr/bin/env bash
# Runs Mendrix.exe /S under Wine with a control library of the maker's kind installed (its
# installation key and VORPEL32.DLL in the product's directory), and checks that the scan called
# its pause entry point and then its resume entry point, once each, around a walk that scanned
# files. The driver and the virtual device are kernel components that Wine cannot host: those
# ways are tested against machine images only.
#   resident_library.sh MENDRIX_EXE
set -euo pipefail

exe=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
. "$here/prefix.sh"
drive="$WINEPREFIX/drive_c"
fail() { echo "$1"; [ -f "$drive/Kestrom.log" ] && cat "$drive/Kestrom.log"; exit 1; }

timeout 300 "$wine" wineboot --init >/dev/null 2>&1
"$wineserver" -w
# The scan walks only the prefix's own C:, and not the host's home through Wine's links.
for device in "$WINEPREFIX"/dosdevices/*; do
  case "$(basename "$device")" in c:) ;; *) rm -f "$device" ;; esac
done
find "$drive" -type l -print0 | while IFS= read -r -d '' link; do rm "$link" && mkdir "$link"; done

product="$drive/Program Files/Zelquor/Obris"
mkdir -p "$product"
x86_64-w64-mingw32-g++ -O2 -shared -static -s -o "$product/VORPEL32.DLL" \
  "$here/ResidentLibrary.cpp" "$here/ResidentLibrary.def"
"$wine" reg add 'HKLM\Software\Zelquor\InstalledApps' /v OBRISNT /d 'C:\Program Files\Zelquor\Obris' /f \
  >/dev/null 2>&1 || fail "the installation key could not be written"

cd "$drive"
timeout 600 xvfb-run -a "$wine" "$exe" /S /NOSILENTREBOOT >"$work/wine.out" 2>&1 || {
  echo "Mendrix.exe did not run under Wine:"; cat "$work/wine.out"; exit 1; }
"$wineserver" -w

[ -f "$drive/resident.txt" ] || fail "the library's entry points were not called"
calls=$(tr -d '\r' <"$drive/resident.txt")
[ "$calls" = $'pause\nresume' ] || fail "the library was called as: $(tr '\n' ' ' <<<"$calls")"
scanned=$(tr -d '\r' <"$drive/Kestrom.log" | sed -n 's/^The total number of the scanned files: //p')
[ -n "$scanned" ] && [ "$scanned" -gt 0 ] || fail "no files were scanned between the pause and the resume"
echo "the library paused the resident scanner before a walk of $scanned files and resumed it after"
