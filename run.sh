#!/usr/bin/env bash
# Installs what is missing, builds a Release build in build-run/ and starts the
# editor. build-run/ is this script's own: test.sh builds in build/ with other
# options, and each sets every option it relies on.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
bash scripts/ensure-packages.sh "${BUILD_PACKAGES[@]}"

cmake -S . -B build-run -DCMAKE_BUILD_TYPE=Release -DPIXORANTE_BUILD_TESTS=OFF \
      -DPIXORANTE_BUILD_BENCHMARKS=OFF -DPIXORANTE_WERROR=OFF -DPIXORANTE_SANITIZE=OFF \
      -DPIXORANTE_REQUIRE_ALL=OFF >/dev/null
cmake --build build-run -j "$(nproc)"

# Where no display is reachable the program says so itself, in one line and
# with status 1.
exec build-run/mfUnit/pixorante "$@"
