#!/usr/bin/env bash
# Installs what is missing, checks the format, builds with warnings as errors in
# build/, runs every test and then clang-tidy over the program's sources. With
# CI=true the Debian package test installs and removes the package on this
# machine, the suite runs a second time in an AddressSanitizer and
# UndefinedBehaviorSanitizer build (build-sanitize/), and then every libFuzzer
# target runs for FUZZ_SECONDS (default 60), the suite without the package
# tests runs from a copy of the clone under a path with a space and Cyrillic
# letters in a 0700 folder, as root and as an ordinary user
# (scripts/clone-elsewhere.sh), and the whole suite once more in a Debian 13 root and
# once in a Debian testing root (scripts/debian-root.sh). PIXORANTE_ELSEWHERE=1,
# PIXORANTE_DEBIAN13=1 and PIXORANTE_DEBIAN_TESTING=1 ask for those runs
# without CI, =0 leaves each out; PIXORANTE_ELSEWHERE_AS="user" (or "root")
# keeps one of the two runs elsewhere.
#
# Each stage prints "<stage>: N passed, N failed, N skipped"; the last line,
# printed on exit, adds them up as "N passed, N failed, N skipped", with nothing
# before it on the line, for a caller to find. A failed stage does not stop the
# later ones, and any failure makes the script exit non-zero; only a failed
# install of the packages ends the run at once, as one failed stage.
set -euo pipefail
cd "$(dirname "$0")"

total_passed=0
total_failed=0
total_skipped=0

# tally STAGE EXIT_CODE PASSED FAILED SKIPPED: adds a stage's figures to the
# totals. A stage that exits non-zero without a failed test (a build that
# breaks, a ctest that finds no test) counts as one failure.
tally() {
    local stage=$1 code=$2 passed=$3 failed=$4 skipped=$5
    if [ "$code" -ne 0 ] && [ "$failed" -eq 0 ]; then
        failed=1
    fi
    total_passed=$((total_passed + passed))
    total_failed=$((total_failed + failed))
    total_skipped=$((total_skipped + skipped))
    echo "$stage: $passed passed, $failed failed, $skipped skipped"
}

# The totals are the last line, whatever ran and however the script ends.
finish() {
    local code=$?
    [ "$code" -eq 0 ] || echo "test.sh stopped early (exit $code)"
    echo "$total_passed passed, $total_failed failed, $total_skipped skipped"
    if [ "$code" -eq 0 ] && [ "$total_failed" -ne 0 ]; then
        code=1
    fi
    exit "$code"
}
trap finish EXIT

# Without the packages nothing else can run: the install is a stage of its
# own, and its failure (apt's reason above) ends the run.
source scripts/packages.sh
source scripts/sanitizer-options.sh
install_code=0
bash scripts/ensure-packages.sh "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" || install_code=$?
if [ "$install_code" -ne 0 ]; then
    tally "Packages (${debian_codename:-unknown release})" "$install_code" 0 0 0
    exit "$install_code"
fi

if [ "${CI:-}" = true ]; then
    export PIXORANTE_TEST_DEB_INSTALL=1
fi
# Each other release's root is mostly download and unpacking: made meanwhile,
# one after the other, so that the two do not share the network and the disk.
roots=()
wanted() {  # wanted VARIABLE: asked for by VARIABLE=1, or by CI unless =0
    [ "${!1:-}" = 1 ] || { [ "${CI:-}" = true ] && [ "${!1:-}" != 0 ]; }
}
wanted PIXORANTE_DEBIAN13 && roots+=(trixie)
wanted PIXORANTE_DEBIAN_TESTING && roots+=(forky)
if [ ${#roots[@]} -ne 0 ]; then
    roots_prepare_log=$(mktemp)
    (
        for release in "${roots[@]}"; do
            code=0
            bash scripts/debian-root.sh "$release" --prepare >"$roots_prepare_log.$release" 2>&1 \
                </dev/null || code=$?
            echo "$code" >"$roots_prepare_log.$release.code"
        done
    ) &
    roots_prepare=$!
fi

jobs=$(nproc)
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

# tally_output STAGE EXIT_CODE LOG: tally with the figures of the last
# "N passed, N failed, N skipped" line in LOG (none found: none ran).
tally_output() {
    local line
    line=$(grep -Eo '[0-9]+ passed, [0-9]+ failed, [0-9]+ skipped' "$3" | tail -n1 || true)
    set -- "$1" "$2" $(sed -E 's/([0-9]+) passed, ([0-9]+) failed, ([0-9]+) skipped/\1 \2 \3/' \
                       <<<"${line:-0 passed, 0 failed, 0 skipped}")
    tally "$@"
}

# run_suite STAGE BUILD_DIR CTEST_ARGS...: runs ctest, which fails when it
# finds no test, and tallies its JUnit report.
run_suite() {
    local stage=$1 dir=$2
    shift 2
    local report code=0
    report="$(pwd)/$dir/ctest-junit.xml"
    rm -f "$report"
    ctest --test-dir "$dir" --no-tests=error --output-on-failure --output-junit "$report" \
          -j "$jobs" "$@" || code=$?
    local counts="0 0 0"
    if [ -f "$report" ]; then
        counts=$(python3 scripts/ctest-counts.py "$report")
    fi
    tally "$stage" "$code" $counts
}

# build STAGE BUILD_DIR CMAKE_ARGS...: configures and builds; a failure is
# tallied as the stage's and returns non-zero.
build() {
    local stage=$1 dir=$2
    shift 2
    local code=0
    { cmake -S . -B "$dir" "$@" && cmake --build "$dir" -j "$jobs"; } || code=$?
    if [ "$code" -ne 0 ]; then
        tally "$stage (build)" "$code" 0 0 0
        return 1
    fi
}

echo "== Format ($CLANG_FORMAT)"
format_code=0
bash scripts/check-format.sh || format_code=$?
tally "Format" "$format_code" $((format_code == 0)) 0 0

# Every option this build relies on is set, whatever an earlier configuration
# of build/ left in its cache.
echo "== Release build"
if build "Release suite" build -DCMAKE_BUILD_TYPE=Release -DPIXORANTE_WERROR=ON \
        -DPIXORANTE_REQUIRE_ALL=ON -DPIXORANTE_BUILD_TESTS=ON -DPIXORANTE_BUILD_BENCHMARKS=ON \
        -DPIXORANTE_SANITIZE=OFF; then
    run_suite "Release suite" build

    echo "== Tidy ($CLANG_TIDY)"
    tidy_code=0
    bash scripts/tidy.sh build || tidy_code=$?
    tally "Tidy" "$tidy_code" $((tidy_code == 0)) 0 0
fi

if [ "${CI:-}" = true ]; then
    echo "== Sanitizer build (address, undefined)"
    if build "Sanitizer suite" build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DPIXORANTE_WERROR=ON -DPIXORANTE_REQUIRE_ALL=ON -DPIXORANTE_BUILD_TESTS=ON \
            -DPIXORANTE_BUILD_BENCHMARKS=OFF -DPIXORANTE_SANITIZE=ON; then
        if lsan=$(lsan_options); then
            ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
            UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            LSAN_OPTIONS=$lsan \
                run_suite "Sanitizer suite" build-sanitize -LE no-sanitize
        else
            tally "Sanitizer suite" 1 0 0 0
        fi
    fi

    echo "== Fuzzing, ${FUZZ_SECONDS:-60}s per target"
    fuzz_log=$(mktemp)
    fuzz_code=0
    bash scripts/fuzz.sh 2>&1 | tee "$fuzz_log" || fuzz_code=$?
    tally_output "Fuzzers" "$fuzz_code" "$fuzz_log"
    rm -f "$fuzz_log"
fi

# Where newcomers clone: a path with a space and Cyrillic letters, in a
# folder only its owner may enter, as root and as an ordinary user.
if wanted PIXORANTE_ELSEWHERE; then
    for who in ${PIXORANTE_ELSEWHERE_AS:-root user}; do
        elsewhere_log=$(mktemp)
        elsewhere_code=0
        bash scripts/clone-elsewhere.sh "$who" 2>&1 | tee "$elsewhere_log" || elsewhere_code=$?
        tally_output "Cyrillic path, $who" "$elsewhere_code" "$elsewhere_log"
        rm -f "$elsewhere_log"
    done
fi

if [ ${#roots[@]} -ne 0 ]; then
    wait "$roots_prepare" || true
    for release in "${roots[@]}"; do
        case $release in
            trixie) stage="Debian 13" title="Debian 13 (trixie, Qt 6.8)" ;;
            forky) stage="Debian testing" title="Debian testing (forky, the next release)" ;;
        esac
        echo "== $title in a root of its own"
        cat "$roots_prepare_log.$release"
        prepare_code=$(cat "$roots_prepare_log.$release.code" 2>/dev/null || echo 1)
        root_log=$(mktemp)
        root_code=0
        if [ "$prepare_code" -eq 0 ]; then
            bash scripts/debian-root.sh "$release" 2>&1 | tee "$root_log" || root_code=$?
        else
            root_code=$prepare_code
        fi
        tally_output "$stage" "$root_code" "$root_log"
        rm -f "$root_log" "$roots_prepare_log.$release" "$roots_prepare_log.$release.code"
    done
    rm -f "$roots_prepare_log"
fi
