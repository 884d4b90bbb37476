#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (FUZZ_SECONDS, default 60), starting from the seed corpus in fuzz/corpus/.
# New inputs go to a scratch folder, so the committed seeds stay small; a
# crash leaves its input in build-fuzz/ and makes the script fail. The last
# line counts the targets as "N passed, N failed, 0 skipped".
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
bash scripts/ensure-packages.sh "${FUZZ_PACKAGES[@]}"
seconds=${FUZZ_SECONDS:-60}
# The text control's fuzzer runs a QApplication; fontconfig's caches are not ours.
export QT_QPA_PLATFORM=offscreen
source scripts/sanitizer-options.sh
LSAN_OPTIONS=$(lsan_options)
export LSAN_OPTIONS

# Debug leaves QT_NO_DEBUG undefined, so the index checks of Qt's inline
# containers stay on; fuzz/CMakeLists.txt still optimises with -O1.
CXX=clang++ cmake -S fuzz -B build-fuzz -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-fuzz -j "$(nproc)"

passed=0
failed=0
for fuzzer in build-fuzz/*_fuzzer; do
    name=$(basename "$fuzzer" _fuzzer)
    scratch=$(mktemp -d)
    echo "== $name: ${seconds}s"
    set +e
    (cd build-fuzz && "./${name}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 "$scratch" "../fuzz/corpus/$name") >"build-fuzz/$name.log" 2>&1
    rc=$?
    set -e
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|SUMMARY|ERROR|Test unit written' \
        "build-fuzz/$name.log" || true
    if [ $rc -ne 0 ]; then
        echo "$name: FAILED (exit $rc), see build-fuzz/$name.log"
        failed=$((failed + 1))
    else
        passed=$((passed + 1))
    fi
    rm -rf "$scratch"
done
echo "$passed passed, $failed failed, 0 skipped"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
