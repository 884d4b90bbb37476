#!/usr/bin/env bash
# Builds the editor and the bare Qt window, each with the first-frame probe, in
# a Release build, and compares their start-up time and peak memory on a real
# X server (a private Xvfb when DISPLAY is not set) and on the offscreen
# platform. RUNS sets the number of runs of each program (default 40).
#
# The private Xvfb is started with -noreset and inside a session bus, as a
# desktop would be: otherwise the server resets after every run (the next
# program waits for it) and each program forks dbus-launch for its
# accessibility bridge, which swamps the difference being measured.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/packages.sh
bash scripts/ensure-packages.sh "${BUILD_PACKAGES[@]}" xvfb xauth dbus-daemon python3

build=${BUILD_DIR:-build-startup}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPIXORANTE_BUILD_TESTS=OFF \
      -DPIXORANTE_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target pixorante_probe minimal_probe >/dev/null

probes=("$build/benchmarks/startup/pixorante_probe" "$build/benchmarks/startup/minimal_probe")
runs=(--runs "${RUNS:-40}")
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)"

echo "== X server"
if [ -n "${DISPLAY:-}" ]; then
    QT_QPA_PLATFORM=xcb python3 benchmarks/startup/startup.py "${probes[@]}" "${runs[@]}"
else
    QT_QPA_PLATFORM=xcb dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
        python3 benchmarks/startup/startup.py "${probes[@]}" "${runs[@]}"
fi

echo "== offscreen"
QT_QPA_PLATFORM=offscreen python3 benchmarks/startup/startup.py "${probes[@]}" "${runs[@]}"
