#!/bin/bash
# Runs the end-to-end tests (ctest -L e2e) N times while busy loops keep every
# core of the machine busy, keeps each run's output and failure pictures, and
# prints how many runs passed.
#
#   scripts/e2e-under-load.sh [-n RUNS] [-o OUTDIR] [-b LOOPS] [-R REGEX] [BUILD_DIR]
#
# -b sets the number of busy loops (default: one per core); -R runs only the
# e2e tests whose names match REGEX, as ctest -R does.
#
# BUILD_DIR (default: build) must hold a configured and built tree. Run r's
# output is OUTDIR/run-r/ctest.log; the e2e work folders (program logs,
# failures/ pictures) are copied beside it. Exits 0 only when every run passes.
set -u

runs=20
outdir=
loops=$(nproc)
only=()
while getopts "n:o:b:R:" option; do
    case $option in
        n) runs=$OPTARG ;;
        o) outdir=$OPTARG ;;
        b) loops=$OPTARG ;;
        R) only=(-R "$OPTARG") ;;
        *) echo "usage: $0 [-n RUNS] [-o OUTDIR] [-b LOOPS] [-R REGEX] [BUILD_DIR]" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
build=$(realpath "${1:-build}")
outdir=${outdir:-$build/e2e-under-load}
if [ ! -f "$build/CTestTestfile.cmake" ]; then
    echo "$build is no configured build tree" >&2
    exit 2
fi
rm -rf "$outdir"
mkdir -p "$outdir"

load_pids=()
stop_load() {
    for pid in "${load_pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    wait "${load_pids[@]}" 2>/dev/null
    load_pids=()
}
trap stop_load EXIT
trap 'exit 130' INT TERM

# Busy loops (one per core unless -b says), at the tests' own priority.
for _ in $(seq "$loops"); do
    bash -c 'while :; do :; done' &
    load_pids+=($!)
done
echo "load: ${#load_pids[@]} busy loops (pids ${load_pids[*]})"

passed=0
for run in $(seq "$runs"); do
    dir=$outdir/run-$run
    mkdir -p "$dir"
    began=$SECONDS
    if ctest --test-dir "$build" -L e2e "${only[@]}" --verbose --no-tests=error \
        > "$dir/ctest.log" 2>&1; then
        result=pass
        passed=$((passed + 1))
    else
        result=FAIL
    fi
    # Every work folder of the e2e tests: logs of the program and of the
    # desktops, files written, and failures/ pictures.
    for work in "$build"/tests/e2e/*/ "$build"/tests/a11y/*/; do
        [ -d "$work" ] || continue
        name=$(basename "$(dirname "$work")")-$(basename "$work")
        mkdir -p "$dir/$name"
        find "$work" -maxdepth 1 -name '*.log' -exec cp {} "$dir/$name/" \;
        [ -d "$work/failures" ] && cp -r "$work/failures" "$dir/$name/"
    done
    echo "run $run/$runs: $result ($((SECONDS - began)) s; $passed/$run runs pass so far)"
    if [ $result = FAIL ]; then
        grep -A2 -E '^([0-9]+: )?(FAIL|Traceback)|Test +#.*(Failed|Timeout)' "$dir/ctest.log" |
            head -30 | sed 's/^/    /'
    fi
done
stop_load
echo "$passed/$runs runs pass (logs in $outdir)"
[ "$passed" -eq "$runs" ]
