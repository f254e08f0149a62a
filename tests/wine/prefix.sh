# Sourced by the Wine tests: finds wine64 and wineserver (Debian keeps them off the PATH), and
# makes a scratch folder whose Wine prefix is removed, with everything running in it, at exit.
# Sets: wine, wineserver, work, WINEPREFIX.
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
wineserver=$(command -v wineserver || true)
[ -n "$wineserver" ] || wineserver=/usr/lib/wine/wineserver

work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
remove_prefix() { "$wineserver" -k 2>/dev/null || true; rm -rf "$work"; }
trap remove_prefix EXIT
