#!/usr/bin/env bash
# Drives Mendrix.exe's windows under Wine as a person would, with a driver program of ours
# (WindowDriver.cpp) in the same session, on one prefix with a large tree and the threat's qwe.bat:
# - Escape while the main window waits for Start ends the program with 0 and no log;
# - the licence from its first line with nothing selected, About from its button and from the
#   system menu, the status line following the walk, two fast Cancels opening one confirmation,
#   No letting the walk go on, Escape asking again and Yes stopping it: the log holds the cancellation line once, the
#   later phases (the fixed-path pass deletes qwe.bat) and the summary, whose box shows the
#   warning icon;
# - /NOCANCEL: Cancel disabled before and during the run.
# Screenshots of the licence, the main window during the walk and the summary box are written as
# PNG files into SHOT_FOLDER and must not be blank.
#   window_driving.sh MENDRIX_EXE SHOT_FOLDER
set -euo pipefail

exe=$(realpath "$1")
shots=$(realpath -m "$2")
here=$(dirname "$(realpath "$0")")
. "$here/prefix.sh"
drive="$WINEPREFIX/drive_c"
fail() { echo "$1"; [ -f "$drive/Kestrom.log" ] && cat "$drive/Kestrom.log"; exit 1; }

# An X server of our own, so that its screen can be dumped while the programs run on it.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
shooter=
trap 'kill "$xvfb" ${shooter:+"$shooter"} 2>/dev/null || true; remove_prefix' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"

timeout 300 "$wine" wineboot --init >/dev/null 2>&1
# Windows get Wine's own frames on a virtual desktop, as a person would see them on Windows.
"$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 800x600 /f >/dev/null 2>&1
"$wineserver" -w
keep_only_drive_c
cp "$exe" "$drive/Mendrix.exe"
x86_64-w64-mingw32-g++ -O2 -static -std=c++20 -o "$drive/WindowDriver.exe" "$here/WindowDriver.cpp" -lgdi32
printf '@echo off\r\n' >"$drive/windows/system32/qwe.bat"
# Enough files that the walk is still going while the driver looks at it and cancels.
for folder in $(seq -w 1 "${FOLDERS:-150}"); do
  mkdir -p "$drive/Archive/folder$folder"
  for file in $(seq -w 1 100); do printf 'report %s of folder %s\r\n' "$file" "$folder" >"$drive/Archive/folder$folder/report$file.txt"; done
done

mkdir -p "$shots" "$drive/shots"
rm -f "$shots"/*.png
# Takes a screenshot for each request the driver leaves in C:\shots. The X server refuses a dump
# now and then while a window is being mapped: it is tried again, and a missing picture fails the
# test at its end.
take_shots() {
  set +e
  while :; do
    for request in "$drive"/shots/*.request; do
      [ -e "$request" ] || continue
      name=$(basename "$request" .request)
      for _ in 1 2 3 4 5; do
        xwd -root -silent >"$work/screen.xwd" 2>/dev/null && break
        sleep 0.5
      done
      xwdtopnm "$work/screen.xwd" 2>/dev/null | pnmtopng >"$shots/$name.png" 2>/dev/null
      rm "$request"
      touch "$drive/shots/$name.done"
    done
    sleep 0.2
  done
}
take_shots &
shooter=$!

# Runs Mendrix.exe with the switches given and the driver's scenario beside it.
drive_run() {
  local scenario=$1
  shift
  rm -f "$drive/Kestrom.log"
  (cd "$drive" && timeout 900 "$wine" 'C:\Mendrix.exe' "$@" >"$work/mendrix.out" 2>&1; echo $? >"$work/mendrix.rc") &
  local mendrix=$!
  (cd "$drive" && timeout 900 "$wine" 'C:\WindowDriver.exe' "$scenario" 'C:\shots') || {
    kill "$mendrix" 2>/dev/null || true; "$wineserver" -k 2>/dev/null || true
    fail "the $scenario scenario failed"; }
  wait "$mendrix"
  [ "$(cat "$work/mendrix.rc")" = 0 ] || fail "Mendrix.exe ended with $(cat "$work/mendrix.rc"): $(cat "$work/mendrix.out")"
}

drive_run escape
[ ! -e "$drive/Kestrom.log" ] || fail "Escape before Start left a log"

drive_run cancel
log=$(tr -d '\r' <"$drive/Kestrom.log")
[ "$(grep -cxF 'The scanning procedure was cancelled.' <<<"$log")" = 1 ] || fail "the cancellation is not logged once"
grep -qzF $'\r\n\r\nThe scanning procedure was cancelled.\r\n\r\n' "$drive/Kestrom.log" ||
  fail "the cancellation line is not set apart by its blank lines"
after=$(sed -n '/^The scanning procedure was cancelled\.$/,$p' <<<"$log")
grep -qxF 'C:\windows\system32\qwe.bat: (deleted)' <<<"$after" || fail "the fixed-path pass did not run after the cancellation"
scanned=$(sed -n 's/^The total number of the scanned files: //p' <<<"$log")
[ -n "$scanned" ] && [ "$scanned" -lt "$(find "$drive/Archive" -type f | wc -l)" ] ||
  fail "the walk was not stopped: $scanned files scanned"

drive_run nocancel /NOCANCEL /NOFILESCAN

for name in licence walk summary; do
  [ -s "$shots/$name.png" ] || fail "no screenshot $name.png"
  colours=$(pngtopnm "$shots/$name.png" | ppmhist -noheader | wc -l)
  [ "$colours" -gt 1 ] || fail "the screenshot $name.png is blank"
done
echo "Mendrix.exe's windows behave as a person expects; screenshots in $shots"
