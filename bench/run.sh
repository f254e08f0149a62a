#!/usr/bin/env bash
# Measures Mendrix's file scan on a large generated Windows tree, side by side with the floor (the
# least work the ten file signatures need), the whole-file floor (the least work when each file is
# tested through a view of all of it, as Mendrix's scan does), clamscan and yara, and checks that
# each finds exactly the planted threat files. Run by hand from anywhere:
#
#   bench/run.sh [--files N] [--seed S] [--runs R] [--warm] [--no-peers] [--no-mendrix] [--clean] [--work DIR]
#
# Each tool is measured twice: with a warm page cache (the best of R runs after one unmeasured
# run), as a second run or a drive the system has just read meets it, which shows the cost of the
# tool's own work; and cold (the cache dropped before each of R runs), as a first run meets it,
# where the disk sets the pace. Dropping the cache needs root; without it only the warm case is
# measured.
#
#   --files N     files in the tree (100000); the tree is generated once and reused while N, the
#                 seed and the generator stay the same
#   --runs R      measure each tool R times in each case and keep the best time (3)
#   --warm        measure only the warm case
#   --no-peers    measure only the floors and Mendrix
#   --no-mendrix  measure only the floors and the peers
#   --clean       delete the work folder (tree, image, rules) at the end
#   --work DIR    the work folder (build/bench/work)
#
# Needs clamscan, yara and GNU time (Debian: apt-get install -y clamav yara time). Only our own
# signatures are used: the .ndb database and the .yar rules are written into the work folder from
# the definition.
# Mendrix deletes what it finds; it runs last and the planted files are written again after it.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
FILES=100000
SEED=2006
RUNS=3
WARM=no
PEERS=yes
MENDRIX=yes
CLEAN=no
WORK=$ROOT/build/bench/work

while [[ $# -gt 0 ]]; do
    case $1 in
        --files) FILES=$2; shift 2 ;;
        --seed) SEED=$2; shift 2 ;;
        --runs) RUNS=$2; shift 2 ;;
        --warm) WARM=yes; shift ;;
        --no-peers) PEERS=no; shift ;;
        --no-mendrix) MENDRIX=no; shift ;;
        --clean) CLEAN=yes; shift ;;
        --work) WORK=$(realpath -m "$2"); shift 2 ;;
        *) echo "run.sh: unknown option $1 (see the head of bench/run.sh)" >&2; exit 2 ;;
    esac
done

TOOLS=$ROOT/build/bench
PROGRAM=$ROOT/build/bench-linux
IMAGE=$WORK/image
DRIVE=$IMAGE/C
PLANTED=$WORK/planted.txt
OUT=$WORK/out

step() { printf '== %s\n' "$*" >&2; }

needed=(/usr/bin/time)
[[ $PEERS == yes ]] && needed+=(clamscan yara)
for tool in "${needed[@]}"; do
    if ! command -v $tool >/dev/null; then
        echo "run.sh: $tool is missing; install it with: apt-get install -y clamav yara time" >&2
        exit 1
    fi
done

step "building the benchmark tools in build/bench"
cmake -S "$ROOT/bench" -B "$TOOLS" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$TOOLS" -j2 >/dev/null

targets=(mkmachine)
[[ $MENDRIX == yes ]] && targets+=(mendrix)
step "building ${targets[*]} in build/bench-linux"
cmake -S "$ROOT" -B "$PROGRAM" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$PROGRAM" -j2 --target "${targets[@]}" >/dev/null

mkdir -p "$WORK" "$OUT"
# The tree is remade when its count, its seed or the sources that shape it change.
shape=$(cat "$ROOT"/bench/{GenerateTree,TreePlan,FolderCatalog}.cpp "$ROOT"/tools/mkmachine/Generators.cpp \
    "$ROOT"/definition/TolvanePatterns.cpp "$ROOT"/bench/machine/machine.json | sha1sum | cut -c1-12)
stamp="files=$FILES seed=$SEED sources=$shape"
if [[ -d $DRIVE && -f $WORK/tree.stamp && $(head -1 "$WORK/tree.stamp") == "$stamp" ]]; then
    step "reusing the tree in $DRIVE"
    "$TOOLS/tree-generator" --replant --files "$FILES" --seed "$SEED" "$DRIVE" "$PLANTED" >/dev/null
else
    step "generating a tree of $FILES files in $DRIVE"
    rm -rf "$IMAGE" "$WORK/tree.stamp"
    "$PROGRAM/mkmachine" "$ROOT/bench/machine" "$IMAGE"
    "$TOOLS/tree-generator" --files "$FILES" --seed "$SEED" "$DRIVE" "$PLANTED"
    { echo "$stamp"; find "$DRIVE" -type f | wc -l; du -sb "$DRIVE" | cut -f1; } >"$WORK/tree.stamp"
fi
TREE_FILES=$(sed -n 2p "$WORK/tree.stamp")
TREE_BYTES=$(sed -n 3p "$WORK/tree.stamp")

"$TOOLS/scanner-rules" "$WORK/tolvane.ndb" "$WORK/tolvane.yar"

drop_cache() { sync && echo 3 2>/dev/null >/proc/sys/vm/drop_caches; }
CACHES=(warm)
if [[ $WARM == no ]] && drop_cache; then CACHES+=(cold); fi
LOAD=$(cut -d' ' -f1-3 /proc/loadavg)
step "page cache: ${CACHES[*]} (tree: $TREE_FILES files, $((TREE_BYTES / 1048576)) MiB)"

# measure CACHE NAME PARSER COMMAND...: runs the command RUNS times (after dropping the page cache
# when CACHE is cold, after one unmeasured run when it is warm), keeps the best wall time and that
# run's processor time (user + system) in WALL_<CACHE>_<NAME> and CPU_<CACHE>_<NAME>, and turns
# its output into the sorted list $OUT/NAME.CACHE.found with PARSER.
measure() {
    local cache=$1 name=$2 parser=$3
    shift 3
    local best="" cpu="" run rc wall user system
    if [[ $cache == warm ]]; then
        before_run "$name"
        "$@" >/dev/null 2>&1 || true
        after_run "$name"
    fi
    for ((run = 1; run <= RUNS; run++)); do
        before_run "$name"
        [[ $cache == cold ]] && drop_cache
        rc=0
        /usr/bin/time -f '%e %U %S' -o "$OUT/$name.time" "$@" >"$OUT/$name.out" 2>"$OUT/$name.err" || rc=$?
        $parser "$OUT/$name" | sort -u >"$OUT/$name.$cache.found"
        after_run "$name"
        if ((rc > 1)); then
            echo "run.sh: $name failed with exit code $rc; see $OUT/$name.err" >&2
            exit 1
        fi
        read -r wall user system < <(tail -1 "$OUT/$name.time")
        if [[ -z $best ]] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$wall
            cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')
        fi
    done
    printf -v "WALL_${cache}_${name//-/_}" '%s' "$best"
    printf -v "CPU_${cache}_${name//-/_}" '%s' "$cpu"
}

before_run() { [[ $1 == mendrix ]] && rm -f "$IMAGE"/A/* || true; }
after_run() { [[ $1 == mendrix ]] && "$TOOLS/tree-generator" --replant --files "$FILES" --seed "$SEED" "$DRIVE" "$PLANTED" >/dev/null || true; }

plain_paths() { cat "$1.out"; }
clam_paths() { sed -n "s|^$DRIVE/\(.*\): .* FOUND\$|\1|p" "$1.out"; }
yara_paths() { sed -n "s|^[^ ]* $DRIVE/||p" "$1.out"; }
# Mendrix logs each deleted file as its Windows path followed by ": (deleted)".
mendrix_paths() { cat "$IMAGE"/A/* 2>/dev/null | tr -d '\r' | sed -n 's|^C:\\\(.*\): (deleted)$|\1|p' | tr '\\' '/'; }

# measure_all CACHE: every tool in one page-cache case, Mendrix last (it deletes what it finds).
measure_all() {
    local cache=$1
    step "floor ($cache)"
    measure "$cache" floor plain_paths "$TOOLS/floor" "$DRIVE"
    step "whole-file floor ($cache)"
    measure "$cache" floor-whole plain_paths "$TOOLS/floor" --whole "$DRIVE"
    if [[ $PEERS == yes ]]; then
        step "clamscan ($cache)"
        measure "$cache" clamscan clam_paths clamscan -r -i --no-summary --follow-dir-symlinks=0 \
            --follow-file-symlinks=0 -d "$WORK/tolvane.ndb" "$DRIVE"
        step "yara -p 1 ($cache)"
        measure "$cache" yara-p1 yara_paths yara -r -N -p 1 "$WORK/tolvane.yar" "$DRIVE"
        step "yara, default threads ($cache)"
        measure "$cache" yara yara_paths yara -r -N "$WORK/tolvane.yar" "$DRIVE"
    fi
    if [[ $MENDRIX == yes ]]; then
        step "mendrix ($cache)"
        measure "$cache" mendrix mendrix_paths "$PROGRAM/mendrix" --machine "$IMAGE" /S '/LOG=A:\BENCH.LOG'
        cp "$IMAGE"/A/* "$OUT/mendrix.log"
    fi
}

tools=(floor floor-whole)
[[ $PEERS == yes ]] && tools+=(clamscan yara-p1 yara)
[[ $MENDRIX == yes ]] && tools+=(mendrix)
for cache in "${CACHES[@]}"; do measure_all "$cache"; done

verdict() {
    local found=$OUT/$1.$2.found missing extra
    missing=$(comm -13 "$found" <(sort -u "$PLANTED") | wc -l)
    extra=$(comm -23 "$found" <(sort -u "$PLANTED") | wc -l)
    if ((missing == 0 && extra == 0)); then echo "exactly the $(wc -l <"$PLANTED") planted"; else echo "NO: $missing missed, $extra extra"; fi
}

{
    echo "tree: $TREE_FILES files, $((TREE_BYTES / 1048576)) MiB; best of $RUNS run(s) per case;" \
        "load average before: $LOAD"
    printf '%-11s %-5s %9s %9s %10s %9s  %s\n' tool cache "wall (s)" "cpu (s)" "files/s" "vs floor" found
    for cache in "${CACHES[@]}"; do
        floor=WALL_${cache}_floor
        for tool in "${tools[@]}"; do
            wall=WALL_${cache}_${tool//-/_}
            cpu=CPU_${cache}_${tool//-/_}
            awk -v n="$tool" -v k="$cache" -v t="${!wall}" -v p="${!cpu}" -v f="${!floor}" -v c="$TREE_FILES" \
                -v v="$(verdict "$tool" "$cache")" \
                'BEGIN { printf "%-11s %-5s %9.2f %9.2f %10.0f %8.2fx  %s\n", n, k, t, p, c / t, t / f, v }'
        done
    done
    if [[ $MENDRIX == yes ]]; then
        for cache in "${CACHES[@]}"; do
            whole=WALL_${cache}_floor_whole
            own=WALL_${cache}_mendrix
            awk -v k="$cache" -v m="${!own}" -v w="${!whole}" \
                'BEGIN { printf "mendrix against the whole-file floor (%s): %.2fx\n", k, m / w }'
        done
        # The report's own counts, beside the log lines counted above.
        echo "mendrix report: $(tr -d '\r' <"$OUT/mendrix.log" | sed -n 's/^The total number of the scanned files: /scanned /p;
            s/^The number of deleted threat files: /deleted /p' | paste -sd, - | sed 's/,/, /')"
    fi
    echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
} | tee "$WORK/results.txt"

if [[ $CLEAN == yes ]]; then
    step "removing $WORK"
    rm -rf "$WORK"
fi
