#!/usr/bin/env bash
# The archive the i486 runtime's sources are fetched from comes from the machine's apt
# configuration alone: the first binary entry for the release the machine runs, in the one-line
# and the deb822 form; without one the lookup fails with a message and prints no address.
#
#   debian_archive.sh DEBIAN_ARCHIVE_SCRIPT
set -uo pipefail
script=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

printf 'PRETTY_NAME="Debian GNU/Linux 12 (bookworm)"\nVERSION_CODENAME=bookworm\nID=debian\n' >"$work/os-release"
printf 'PRETTY_NAME="Debian GNU/Linux trixie/sid"\nID=debian\n' >"$work/no-codename"

# case NAME: a fresh apt folder for the case, filled by the caller from standard input
# (FILE<TAB>line per line).
setup() {
    local dir=$work/$1
    mkdir -p "$dir/sources.list.d"
    while IFS=$'\t' read -r file line; do
        [ -n "$file" ] && printf '%s\n' "$line" >>"$dir/$file"
    done
}

# expect NAME OS_RELEASE OUTPUT: the lookup prints OUTPUT and exits with 0, or, for an empty
# OUTPUT, prints nothing, exits with 1 and says why on standard error.
expect() {
    local name=$1 release=$2 wanted=$3
    "$script" "$work/$name" "$release" >"$work/out" 2>"$work/err"
    local code=$?
    if [ -n "$wanted" ]; then
        [ "$code" = 0 ] && [ "$(cat "$work/out")" = "$wanted" ] && [ ! -s "$work/err" ] ||
            fail "$name with $(basename "$release"): exit code $code, output \"$(cat "$work/out")\", errors \"$(cat "$work/err")\""
    else
        [ "$code" = 1 ] && [ ! -s "$work/out" ] && grep -q "^debian-archive: " "$work/err" ||
            fail "$name with $(basename "$release"): exit code $code, output \"$(cat "$work/out")\", errors \"$(cat "$work/err")\""
    fi
}

setup one-line <<'EOF'
sources.list	# deb http://old-mirror.example/debian bookworm main
sources.list	deb-src http://sources-only.example/debian bookworm main
sources.list	deb http://mirror.example/debian-security bookworm-security main
sources.list	deb http://mirror.example/debian bookworm-updates main
sources.list	deb [arch=amd64 signed-by=/usr/share/keyrings/local.gpg] http://mirror.example/debian bookworm main contrib
sources.list	deb http://later.example/debian bookworm main
EOF
expect one-line "$work/os-release" "http://mirror.example/debian bookworm"

setup deb822 <<'EOF'
sources.list.d/a-vendor.list	deb https://vendor.example/apt cloud-sdk-bookworm main
sources.list.d/b-vendor.sources	Types: deb
sources.list.d/b-vendor.sources	URIs: https://tools.example/node
sources.list.d/b-vendor.sources	Suites: nodistro
sources.list.d/b-vendor.sources	Components: main
sources.list.d/debian.sources	Types: deb deb-src
sources.list.d/debian.sources	URIs: http://switched-off.example/debian
sources.list.d/debian.sources	Suites: bookworm
sources.list.d/debian.sources	Enabled: no
sources.list.d/debian.sources	
sources.list.d/debian.sources	Types: deb
sources.list.d/debian.sources	# a note on the mirror
sources.list.d/debian.sources	URIs: http://local-mirror.example/debian http://second.example/debian
sources.list.d/debian.sources	Suites: bookworm-updates bookworm
sources.list.d/debian.sources	Components: main
sources.list.d/debian.sources	Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
expect deb822 "$work/os-release" "http://local-mirror.example/debian bookworm"

# Only other archives and other suites: no address is made up.
setup others-only <<'EOF'
sources.list.d/vendor.list	deb https://vendor.example/apt cloud-sdk-bookworm main
sources.list.d/security.sources	Types: deb
sources.list.d/security.sources	URIs: http://mirror.example/debian-security
sources.list.d/security.sources	Suites: bookworm-security
sources.list.d/disabled.list.off	deb http://mirror.example/debian bookworm main
EOF
expect others-only "$work/os-release" ""

mkdir -p "$work/empty"
expect empty "$work/os-release" ""
expect one-line "$work/no-codename" ""
expect one-line "$work/absent-os-release" ""

if [ "$failures" != 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "the archive comes from the apt configuration alone"
