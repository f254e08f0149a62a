#!/usr/bin/env bash
# The command-line conventions of mendrix, mendrix-reports and mkmachine: --help and --version
# print on standard output and exit with 0; a usage error says what is wrong in one line on
# standard error, prints nothing else, and exits with 2.
#
#   command_line.sh MENDRIX MENDRIX_REPORTS MKMACHINE VERSION
set -uo pipefail
declare -A program=([mendrix]=$1 [mendrix-reports]=$2 [mkmachine]=$3)
version=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# run NAME ARGS...: runs the program; its exit code, output and errors are left in $code, $work/out
# and $work/err.
run() {
    local name=$1
    shift
    "${program[$name]}" "$@" >"$work/out" 2>"$work/err" </dev/null
    code=$?
}

for name in mendrix mendrix-reports mkmachine; do
    run "$name" --version
    [ "$code" = 0 ] && [ "$(cat "$work/out")" = "$name $version" ] && [ ! -s "$work/err" ] ||
        fail "$name --version: exit code $code, output \"$(cat "$work/out")\", errors \"$(cat "$work/err")\""
    run "$name" --help
    [ "$code" = 0 ] && grep -q "^usage: $name " "$work/out" && grep -q "^Exit codes:" "$work/out" &&
        grep -q "^  2  .*usage error" "$work/out" && [ ! -s "$work/err" ] ||
        fail "$name --help: exit code $code, errors \"$(cat "$work/err")\", output:"$'\n'"$(cat "$work/out")"
done

# NAME | what the error line says | the arguments
usage_errors=(
    "mendrix|no machine image given|"
    "mendrix|no machine image given|/S /LOG=C:\\X.LOG"
    "mendrix|--machine needs a folder|--machine"
    "mendrix|--machine needs a folder|--machine --help"
    "mendrix|unknown option \"--silent\"|--machine $work --silent"
    "mendrix|--machine is given twice|--machine $work --machine $work"
    "mendrix|the value of /REPORT= holds a double quote|--machine $work /REPORT=a\"b.json /DETECT"
    "mendrix|/RESTORE= names no kept file|--machine $work /S /RESTORE="
    "mendrix-reports|no folder given|"
    "mendrix-reports|no folder given|--json"
    "mendrix-reports|unknown option \"--csv\"|--csv $work"
    "mendrix-reports|more than one folder given|$work $work"
    "mkmachine|a description folder and an output folder are needed|"
    "mkmachine|a description folder and an output folder are needed|$work"
    "mkmachine|more than two folders given|$work $work $work"
    "mkmachine|unknown option \"--force\"|--force $work $work/out"
)
for case in "${usage_errors[@]}"; do
    IFS='|' read -r name what arguments <<<"$case"
    # shellcheck disable=SC2086 # the arguments are split at blanks on purpose
    run "$name" $arguments
    lines=$(wc -l <"$work/err")
    [ "$code" = 2 ] && [ "$lines" = 1 ] && grep -qF -- "$name: $what" "$work/err" && [ ! -s "$work/out" ] ||
        fail "$name $arguments: exit code $code (not 2), $lines error lines (not 1) \"$(cat "$work/err")\", output \"$(cat "$work/out")\""
done

[ "$failures" = 0 ] || exit 1
echo "${#usage_errors[@]} usage errors and the --help and --version of 3 programs behave as the conventions say"
