#!/usr/bin/env bash
# Runs the probe of the Win32 calls twice: built for Windows under Wine in a fresh prefix, and
# built against the layer on a fresh copy of a sample image, each in the same folder tree. The two
# outputs must agree line by line, except where layer_differences.txt lists Wine's line and the
# layer's with the reason the layer follows Windows there.
#
# Wine runs as an ordinary user: as root it writes into read-only files, which Windows refuses to
# anyone. Run as root (as CI is), the script makes that user, mendrix-wine, when it is missing.
#
# usage: layer_differential.sh PROBE PROBE.EXE SAMPLE_IMAGE
set -euo pipefail

probe=$(realpath "$1")
probe_exe=$(realpath "$2")
sample=$(realpath "$3")
differences="$(dirname "$(realpath "$0")")/layer_differences.txt"
folder='C:\Probe'

wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
wineserver=$(command -v wineserver || true)
[ -n "$wineserver" ] || wineserver=/usr/lib/wine/wineserver

wine_user=$(id -un)
if [ "$(id -u)" -eq 0 ]; then
  wine_user=mendrix-wine
  id "$wine_user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$wine_user"
fi
as_wine_user() {
  if [ "$(id -un)" = "$wine_user" ]; then env "$@"; else runuser -u "$wine_user" -- env "$@"; fi
}

work=$(mktemp -d)
chmod 755 "$work"
mkdir "$work/wine"
chown "$wine_user" "$work/wine"
wine_env=(HOME="$work/wine" WINEPREFIX="$work/wine/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=")
finish() {
  as_wine_user "${wine_env[@]}" "$wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

# The tree the probe expects in its folder, laid out the same way in both worlds.
lay_out() {
  mkdir -p "$1/Long Folder Name" "$1/Sub" "$1/Full" "$1/Empty"
  printf 'first' >"$1/Long Folder Name/another file.txt"
  printf 'second' >"$1/Long Folder Name/another fine.txt"
  printf 'dot' >"$1/dot.txt"
  printf 'inner' >"$1/Sub/inner.txt"
  printf 'full' >"$1/Full/x.txt"
}

cp "$probe_exe" "$work/wine/probe.exe"
as_wine_user "${wine_env[@]}" timeout 300 "$wine" wineboot --init >"$work/wineboot.out" 2>&1 || {
  echo "Wine could not make its prefix:"; cat "$work/wineboot.out"; exit 1; }
as_wine_user "${wine_env[@]}" "$wineserver" -w
as_wine_user "${wine_env[@]}" bash -c "$(declare -f lay_out); lay_out '$work/wine/prefix/drive_c/Probe'"
(cd "$work/wine" && as_wine_user "${wine_env[@]}" timeout 300 "$wine" probe.exe "$folder") \
  >"$work/wine.raw" 2>"$work/wine.err" || { echo "The probe failed under Wine:"; cat "$work/wine.err"; exit 1; }
tr -d '\r' <"$work/wine.raw" >"$work/wine.out"

cp -a "$sample" "$work/image"
lay_out "$work/image/C/Probe"
"$probe" "$work/image" "$folder" >"$work/layer.out" 2>"$work/layer.err" || {
  echo "The probe failed on the image:"; cat "$work/layer.err"; exit 1; }

awk -v differences="$differences" '
  function fail(text) { print text; failed = 1 }
  BEGIN {
    # Blocks of "label:", "wine:", "layer:", "why:" and "documentation:" lines.
    while ((getline line < differences) > 0) {
      if (line ~ /^#/ || line == "") continue
      field = substr(line, 1, index(line, ":") - 1)
      value = substr(line, index(line, ":") + 2)
      if (field == "label") { label = value; listed[label] = 1; continue }
      entry[label, field] = value
    }
    for (label in listed)
      if (entry[label, "why"] == "" || entry[label, "documentation"] == "")
        fail("layer_differences.txt: \"" label "\" needs a why: and a documentation: line")
  }
  FNR == NR { wine[FNR] = $0; wineLines = FNR; next }
  {
    layerLines = FNR
    if ($0 == wine[FNR]) next
    label = substr($0, 1, index($0, ": ") - 1)
    if (!(label in listed)) { fail("differs:\n  wine:  " wine[FNR] "\n  layer: " $0); next }
    seen[label] = 1
    if (wine[FNR] != label ": " entry[label, "wine"] || $0 != label ": " entry[label, "layer"])
      fail("differs otherwise than listed:\n  wine:  " wine[FNR] "\n  layer: " $0)
  }
  END {
    if (wineLines != layerLines) fail("Wine gave " wineLines " lines, the layer " layerLines)
    for (label in listed)
      if (!(label in seen)) fail("listed as a difference but the same or missing: \"" label "\"")
    if (!failed) print wineLines " observations: equal or listed in layer_differences.txt"
    exit failed
  }
' "$work/wine.out" "$work/layer.out"
