#!/usr/bin/env bash
# Prints the Debian archive this machine installs its packages from, as "URI CODENAME": the first
# binary entry of its apt configuration for the release it runs (VERSION_CODENAME of os-release),
# in the order apt reads them: sources.list, then sources.list.d/*.list and *.sources by name.
# Entries of other suites (security, updates, backports) and of other archives (their own suite
# names) are passed over; deb822 stanzas with "Enabled: no" too. Without such an entry it says so
# and exits with 1: the archive is never guessed.
#
#   tools/debian-archive.sh [APT_DIR [OS_RELEASE]]    (defaults: /etc/apt, /etc/os-release)
set -euo pipefail

apt_dir=${1:-/etc/apt}
os_release=${2:-/etc/os-release}

codename=$(sed -n 's/^VERSION_CODENAME=["'\'']\{0,1\}\([^"'\'']*\)["'\'']\{0,1\}$/\1/p' "$os_release" 2>/dev/null | head -n 1 || :)
if [ -z "$codename" ]; then
  echo "debian-archive: $os_release names no release (VERSION_CODENAME): the Debian archive to take sources from cannot be told" >&2
  exit 1
fi

# One-line entries: "deb [options] URI SUITE COMPONENT...".
one_line() {
  awk -v codename="$codename" '
    { sub(/#.*/, ""); sub(/\[[^]]*\]/, "") }
    $1 == "deb" && $3 == codename { print $2 " " codename; exit }' "$1"
}

# deb822 stanzas: "Types:", "URIs:", "Suites:", "Enabled:", separated by blank lines.
stanzas() {
  awk -v codename="$codename" '
    function has(list, word,    n, i, words) {
      n = split(list, words, /[ \t]+/)
      for (i = 1; i <= n; i++) if (words[i] == word) return 1
      return 0
    }
    function finish() {
      if (printed) return
      if (has(types, "deb") && has(suites, codename) && tolower(enabled) != "no" && uris != "") {
        split(uris, first, /[ \t]+/)
        print first[1] " " codename
        printed = 1
        exit
      }
      types = ""; uris = ""; suites = ""; enabled = ""
    }
    /^[ \t]*$/ { finish(); next }
    /^#/ || /^[ \t]/ { next }
    {
      field = tolower($1); value = $0
      sub(/^[^:]*:[ \t]*/, "", value); sub(/[ \t]+$/, "", value)
      if (field == "types:") types = value
      else if (field == "uris:") uris = value
      else if (field == "suites:") suites = value
      else if (field == "enabled:") enabled = value
    }
    END { finish() }' "$1"
}

found=
for file in "$apt_dir/sources.list" "$apt_dir"/sources.list.d/*; do
  [ -f "$file" ] || continue
  case $file in
    *.list) found=$(one_line "$file") ;;
    *.sources) found=$(stanzas "$file") ;;
    *) continue ;;
  esac
  [ -z "$found" ] || break
done

if [ -z "$found" ]; then
  echo "debian-archive: no entry of $apt_dir/sources.list or $apt_dir/sources.list.d/ (*.list, *.sources) installs" \
    "packages of Debian $codename: add the archive this machine installs from to its apt configuration" >&2
  exit 1
fi
echo "$found"
