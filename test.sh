#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test.
# With CI=true the Debian package test installs and removes the package on this
# machine, the suite runs a second time in an AddressSanitizer and
# UndefinedBehaviorSanitizer build, and then every libFuzzer target runs for
# FUZZ_SECONDS (default 60).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
bash scripts/ensure-packages.sh "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
if [ "${CI:-}" = true ]; then
    export PIXORANTE_TEST_DEB_INSTALL=1
fi

jobs=$(nproc)
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPIXORANTE_WERROR=ON -DPIXORANTE_REQUIRE_ALL=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

if [ "${CI:-}" = true ]; then
    echo "== Sanitizer build (address, undefined) =="
    cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIXORANTE_WERROR=ON \
          -DPIXORANTE_REQUIRE_ALL=ON -DPIXORANTE_SANITIZE=ON -DPIXORANTE_BUILD_BENCHMARKS=OFF
    cmake --build build-sanitize -j "$jobs"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0 \
        ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -LE no-sanitize

    echo "== Fuzzing, ${FUZZ_SECONDS:-60}s per target =="
    bash scripts/fuzz.sh
fi

if [ "${CI:-}" = true ]; then
    echo "== Debian 13 (trixie, Qt 6.8) in a root of its own =="
    bash scripts/debian13.sh
fi
