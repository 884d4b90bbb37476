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

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "pixorante: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); cannot open the window." >&2
    exit 1
fi
exec build-run/mfUnit/pixorante "$@"
