#!/usr/bin/env bash
# Registers a service of our own (TestService.exe) in a Wine prefix, starts it, and runs a test
# build of Mendrix.exe whose definition names it (the objects of MENDRIX_EXE's build linked with
# ServiceDefinition.cpp); checks the log's lines and asks the prefix's service manager afterwards
# that the service is gone.
#   service_removal.sh MENDRIX_EXE
set -euo pipefail
[ -n "${MENDRIX_WINE_SESSION_DISPLAY:-}" ] || exec env MENDRIX_WINE_SESSION_DISPLAY=1 xvfb-run -a "$0" "$@"

exe=$(realpath "$1")
build=$(dirname "$exe")
here=$(dirname "$(realpath "$0")")
root=$(realpath "$here/../..")
. "$here/prefix.sh"
drive="$WINEPREFIX/drive_c"
log="$drive/SERVICES.LOG"
fail() { echo "$1"; [ -f "$log" ] && cat "$log"; exit 1; }

cxx=x86_64-w64-mingw32-g++-posix
command -v "$cxx" >/dev/null || cxx=x86_64-w64-mingw32-g++
objects=$(tr ' ' '\n' <"$build/CMakeFiles/Mendrix.dir/objects1" | grep .)
"$cxx" -std=c++20 -Os -c -I"$root" -I"$root/os/windows" -o "$work/ServiceDefinition.o" "$here/ServiceDefinition.cpp"
(cd "$build" && "$cxx" -mwindows -static -static-libgcc -static-libstdc++ -Wl,--stack,0x100000 \
  $objects "$work/ServiceDefinition.o" -o "$work/MendrixServiceTest.exe" \
  -luser32 -ladvapi32 -lversion -lshell32 -lgdi32)
"$cxx" -std=c++20 -O2 -static -s -o "$work/TestService.exe" "$here/TestService.cpp" -ladvapi32

timeout 300 "$wine" wineboot --init >/dev/null 2>&1
"$wineserver" -w
mkdir -p "$drive/Tools"
cp "$work/TestService.exe" "$drive/Tools/TestService.exe"
cd "$drive"
# On a loaded machine the new prefix's programs are at times not all in place when wineboot
# returns, and sc cannot be started: the prefix is brought up once more before the second try.
create_service() {
  "$wine" sc create MendrixTestSvc 'binPath=' 'C:\Tools\TestService.exe MendrixTestSvc C:\service.ready' \
    'DisplayName=' 'Mendrix Test Service' >"$work/sc.out" 2>&1
}
create_service || { timeout 300 "$wine" wineboot --init >/dev/null 2>&1; "$wineserver" -w; create_service; } ||
  { cat "$work/sc.out"; fail "sc create failed"; }
"$wine" sc start MendrixTestSvc >>"$work/sc.out" 2>&1 || true
for _ in $(seq 60); do [ -f service.ready ] && break; sleep 0.5; done
[ -f service.ready ] || { cat "$work/sc.out"; fail "the test service did not start"; }

# The answer is read whole before it is searched: grep -q ending the pipe early would fail it.
registered() {
  local answer
  answer=$("$wine" sc query MendrixTestSvc 2>&1 || true)
  grep -q 'SERVICE_NAME: MendrixTestSvc' <<<"$answer"
}
registered || fail "the prefix's service manager does not show the test service"

timeout 300 "$wine" "$work/MendrixServiceTest.exe" /S /NOFILESCAN /NOSILENTREBOOT '/LOG=C:\SERVICES.LOG' \
  >"$work/wine.out" 2>&1 || { echo "Mendrix.exe did not run under Wine:"; cat "$work/wine.out"; exit 1; }

text=$(tr -d '\r' <"$log")
grep -qxF 'service: Mendrix Test Service (stopped)' <<<"$text" || fail "missing log line: (stopped)"
grep -qxF 'service: Mendrix Test Service (deleted)' <<<"$text" || fail "missing log line: (deleted)"
# The manager removes a deleted service once it has stopped and its last handle is closed.
for _ in $(seq 20); do registered || break; sleep 0.5; done
! registered || fail "the service is still registered"
echo "the service was stopped and deleted"
