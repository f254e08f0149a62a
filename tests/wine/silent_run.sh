#!/usr/bin/env bash
# Runs Mendrix.exe /S /NOFILESCAN under Wine in a fresh prefix and checks the log it writes: the
# product caption, the blank line of a process phase that found nothing, the outcome of a machine
# without the threat, and the notes of a silent run without a file scan.
set -euo pipefail

exe=$(realpath "$1")
. "$(dirname "$0")/prefix.sh"

cd "$work"
timeout 300 xvfb-run -a "$wine" "$exe" /S /NOFILESCAN >"$work/wine.out" 2>&1 || {
  echo "Mendrix.exe did not run under Wine:"; cat "$work/wine.out"; exit 1; }
"$wineserver" -w

expected=$'Mendrix Tolvane Removal Tool 1.0.3\r\n\r\nTolvane has not been found on your computer.\r\n\r\nThe tool was executed in silent mode.\r\n\r\n\r\nNo files were scanned by the tool...\r\n'
if ! diff <(cat -A "$work/Kestrom.log") <(printf '%s' "$expected" | cat -A); then
  echo "Kestrom.log is not what a silent run without a file scan writes"
  exit 1
fi
echo "Kestrom.log as expected"
