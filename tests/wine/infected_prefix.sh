#!/usr/bin/env bash
# Runs Mendrix.exe /S under Wine on a prefix with the threat planted, its drives limited to its own
# C: (Wine maps the host's root as Z:, which a scan must never reach), and checks the prefix after:
# - threat files gone and logged, the near miss kept, a threat file that another process holds
#   open without delete sharing scheduled for the next start, and the bottom of a tree about 1900
#   levels deep reached (deeper trees exceed the host's own path limit under Wine);
# - the threat's registry values gone for the machine and the user, a value of the user's own kept,
#   and SharedAccess "Start" as it was: the prefix is a Windows of Vista's line or later, where
#   SharedAccess is connection sharing and not the firewall the worm switches off;
# - the hosts file without the threat's lines, every other line as it was;
# - the report of /REPORT=: valid against docs/report.schema.json, its actions the log's lines in
#   the log's order, every deletion and registry line among them, a restart needed.
# Before that run, a run with /DETECT names the threat files and values, exits with 1, leaves them
# and reports each "(found)" line as a found action; the removal run keeps each file under
# /QUARANTINE, and /RESTORE= puts one back.
#   infected_prefix.sh MENDRIX_EXE MKMACHINE
# MKMACHINE may instead be the image already built from threats/, where mkmachine cannot run (the
# emulated 32-bit machine), and MENDRIX_WINE_HELPERS a folder with HoldFile.exe built beforehand.
set -euo pipefail

exe=$(realpath "$1")
mkmachine=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
. "$here/prefix.sh"
drive="$WINEPREFIX/drive_c"
trap 'touch "$drive/stop.txt" 2>/dev/null || true; remove_prefix' EXIT
fail() { echo "$1"; [ -f "$drive/Kestrom.log" ] && cat "$drive/Kestrom.log"; exit 1; }

timeout 300 "$wine" wineboot --init >/dev/null 2>&1
"$wineserver" -w
# One session for the whole test: Wine carries out pending renames when a session starts, which
# would delete the held file before the test looks at its scheduled deletion.
"$wineserver" -p
keep_only_drive_c

if [ -d "$mkmachine" ]; then cp -R "$mkmachine" "$work/threats"; else "$mkmachine" "$here/threats" "$work/threats" >/dev/null; fi
(cd "$work/threats/C" && find . -type f ! -path './WINDOWS/*' -print0 | while IFS= read -r -d '' file; do
  mkdir -p "$drive/$(dirname "$file")"; cp "$file" "$drive/$file"; done)
printf '@echo off\r\n' >"$drive/windows/system32/qwe.bat"
deep="$drive/Deep"
mkdir -p "$deep"
# One mkdir for all the levels: a process for each costs minutes on an emulated machine.
levels=$(printf 'd/%.0s' $(seq "${DEPTH:-1900}"))
(cd "$deep" && mkdir -p "$levels" && cp "$drive/Tools/held.exe" "${levels}bottom.exe")

hosts="$drive/windows/system32/drivers/etc/hosts"
cp "$hosts" "$work/hosts.before"
printf '127.0.0.1 www.vorpel.example\r\n192.168.5.7 buildserver\r\n  127.0.0.1\tUPDATE.VORPEL.EXAMPLE # no updates\r\n#127.0.0.1 www.quellix.example\r\n' >>"$hosts"
printf '192.168.5.7 buildserver\r\n#127.0.0.1 www.quellix.example\r\n' | cat "$work/hosts.before" - >"$work/hosts.expected"

run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
machine_run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
shared_access='HKLM\System\CurrentControlSet\Services\SharedAccess'
reg() { "$wine" reg "$@" >/dev/null 2>&1; }
reg add "$run_key" /v msupdate /d 'C:\windows\system32\msupd32.exe' /f
reg add "$run_key" /v Notes /d 'C:\Tools\notes.exe' /f
reg add "$machine_run_key" /v ms_anti_spyware /d 'C:\windows\system32\ms_anti_spyware.exe' /f
reg add "$shared_access" /v Start /t REG_DWORD /d 4 /f

if [ -n "${MENDRIX_WINE_HELPERS:-}" ]; then cp "$MENDRIX_WINE_HELPERS/HoldFile.exe" "$drive/HoldFile.exe"
else x86_64-w64-mingw32-g++ -O2 -static -o "$drive/HoldFile.exe" "$here/HoldFile.cpp"; fi
cd "$drive"
"$wine" 'C:\HoldFile.exe' 'C:\Tools\held.exe' 'C:\ready.txt' 'C:\stop.txt' &
holder=$!
for _ in $(seq 120); do [ -f "$drive/ready.txt" ] && break; sleep 1; done
[ -f "$drive/ready.txt" ] || fail "the holding process did not start"

status=0
timeout 600 xvfb-run -a "$wine" "$exe" /S /DETECT '/LOG=C:\detect.log' '/REPORT=C:\detect-report.json' >"$work/wine.out" 2>&1 || status=$?
[ "$status" -eq 1 ] || { cat "$work/wine.out"; fail "the detect run exited with $status, not 1"; }
detected=$(tr -d '\r' <"$drive/DETECT.LOG")
for line in 'C:\windows\system32\qwe.bat: (found)' 'C:\Tools\held.exe: (found)'; do
  grep -qxF -- "$line" <<<"$detected" || fail "missing detect line: $line"
done
grep -q 'Run: msupdate (found)$' <<<"$detected" || fail "the detect run did not find the user's msupdate value"
[ -f "$drive/windows/system32/qwe.bat" ] || fail "the detect run deleted qwe.bat"
"$wine" reg query "$run_key" /v msupdate 2>/dev/null | grep -q msupdate || fail "the detect run deleted msupdate"
"$here/../../tools/check-report.py" "$here/../../docs/report.schema.json" "$drive/DETECT-REPORT.JSON" ||
  fail "the detect run's report is not valid"
python3 - "$drive/DETECT-REPORT.JSON" "$drive/DETECT.LOG" <<'CHECK' || fail "the detect run's report does not list what it found"
import json, sys
report = json.load(open(sys.argv[1], encoding="ascii"))
log = open(sys.argv[2], encoding="cp1252", newline="").read().split("\r\n")
found = [action["line"] for action in report["actions"] if action["result"] == "found"]
assert found == [line for line in log if "(found" in line], found
assert len(found) == len(report["actions"]), report["actions"]
assert report["outcome"] == "found", report["outcome"]
assert report["counters"]["deletedFiles"] == 0 and report["counters"]["fixedRegistryEntries"] == 0, report["counters"]
CHECK

timeout 600 xvfb-run -a "$wine" "$exe" /S /NOSILENTREBOOT /QUARANTINE '/REPORT=C:\mendrix-report.json' >"$work/wine.out" 2>&1 || {
  echo "Mendrix.exe did not run under Wine:"; cat "$work/wine.out"; exit 1; }
touch "$drive/stop.txt"
wait "$holder"

log=$(tr -d '\r' <"$drive/Kestrom.log")
expect_line() { grep -qxF -- "$1" <<<"$log" || fail "missing log line: $1"; }
expect_line 'C:\windows\system32\qwe.bat: (deleted)'
expect_line 'C:\users\Public\Downloads\free_screensaver.scr: (deleted)'
expect_line 'C:\Program Files\Updater\kb8812.exe: (deleted)'
expect_line 'C:\Tools\held.exe: (will be deleted on next reboot)'
grep -q '\\bottom.exe: (deleted)$' <<<"$log" || fail "the bottom of the deep tree was not reached"
for gone in windows/system32/qwe.bat users/Public/Downloads/free_screensaver.scr "Program Files/Updater/kb8812.exe"; do
  [ ! -e "$drive/$gone" ] || fail "$gone is still there"
done
[ -f "$drive/Tools/nearmiss.exe" ] || fail "the near miss was deleted"
[ -f "$drive/Tools/held.exe" ] || fail "the held file went before the next start"
query() { "$wine" reg query "$@" 2>/dev/null | tr -d '\r' || true; }
pending=$(query 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations)
grep -qiF 'C:\Tools\held.exe' <<<"$pending" || fail "no pending deletion of the held file: $pending"

grep -q 'Run: msupdate (value deleted)$' <<<"$log" || fail "the user's msupdate value was not logged"
expect_line 'registry: HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Run: ms_anti_spyware (value deleted)'
! grep -qF 'SharedAccess: Start' <<<"$log" || fail "SharedAccess Start was changed on a Windows of Vista's line or later"
! query "$run_key" /v msupdate | grep -q msupdate || fail "the user's msupdate value is still there"
! query "$machine_run_key" /v ms_anti_spyware | grep -q ms_anti_spyware || fail "ms_anti_spyware is still there"
query "$run_key" /v Notes | grep -q 'notes.exe' || fail "the user's own Notes value went"
query "$shared_access" /v Start | grep -q '0x4$' || fail "SharedAccess Start is not left at 4: $(query "$shared_access" /v Start)"
expect_line 'C:\windows\system32\drivers\etc\hosts: (repaired)'
cmp -s "$hosts" "$work/hosts.expected" || fail "the hosts file is not the original without the threat's lines: $(diff <(cat -A "$work/hosts.expected") <(cat -A "$hosts"))"
report="$drive/MENDRIX-REPORT.JSON"
[ -f "$report" ] || fail "no report was written"
[ ! -e "$report.tmp" ] || fail "the report's temporary file was left behind"
"$here/../../tools/check-report.py" "$here/../../docs/report.schema.json" "$report" || fail "the report is not valid"
python3 - "$report" "$drive/Kestrom.log" <<'CHECK' || fail "the report does not agree with the log"
import json, sys
report = json.load(open(sys.argv[1], encoding="ascii"))
log = open(sys.argv[2], encoding="cp1252", newline="").read().split("\r\n")
reported = [action["line"] for action in report["actions"]]
position = 0
for line in reported:
    assert line in log[position:], f"not in the log after line {position}: {line}"
    position = log.index(line, position) + 1
acted = [line for line in log if line.endswith(": (deleted)") or line.startswith("registry: ")
         or line.endswith("(will be deleted on next reboot)") or line.endswith(": (repaired)")]
missing = [line for line in acted if line not in reported]
assert not missing, f"log lines missing from the report: {missing}"
assert report["outcome"] == "removed, restart needed", report["outcome"]
assert report["restartNeeded"] is True
assert report["machine"]["windows"]["family"] == "NT" and report["machine"]["name"], report["machine"]
assert report["counters"]["pendingDeletions"] == 1, report["counters"]
CHECK
kept=$(grep -l 'qwe\.bat' "$drive/Quarantine/"*.txt) || fail "qwe.bat was not kept in C:\\Quarantine"
id=$(basename "$kept" .txt)
timeout 300 xvfb-run -a "$wine" "$exe" /S "/RESTORE=$id" '/LOG=C:\restore.log' >"$work/wine.out" 2>&1 || {
  cat "$work/wine.out"; fail "the restore of $id failed: $(tr -d '\r' <"$drive/RESTORE.LOG")"; }
[ "$(cat "$drive/windows/system32/qwe.bat")" = $'@echo off\r' ] || fail "qwe.bat did not come back as it was"
echo "infected Wine prefix cleaned as expected, and reported"
