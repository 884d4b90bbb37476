#!/usr/bin/env bash
# Installs what is missing, builds a Release build in build/ and starts the editor.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
bash scripts/ensure-packages.sh "${BUILD_PACKAGES[@]}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPIXORANTE_BUILD_TESTS=OFF \
      -DPIXORANTE_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build -j "$(nproc)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "pixorante: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); cannot open the window." >&2
    exit 1
fi
exec build/mfUnit/pixorante "$@"
