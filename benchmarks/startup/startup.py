#!/usr/bin/env python3
"""Start-up time and peak memory of pixorante against a bare Qt window.

Runs both programs alternately, each until its first painted frame, and
prints medians and the ratio pixorante / minimal. Usage:
    startup.py PIXORANTE_PROBE MINIMAL_PROBE [--runs N]
"""
import argparse
import os
import statistics
import subprocess
import sys
import time


def run_once(program):
    env = dict(os.environ, STARTUP_PROBE_T0_NS=str(time.time_ns()))
    process = subprocess.Popen([program], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    output = process.stdout.read().decode()
    _, status, usage = os.wait4(process.pid, 0)
    if status != 0 or "first-frame-ns" not in output:
        sys.exit(f"{program} did not report its first frame (status {status}): {output!r}")
    nanoseconds = int(output.split("first-frame-ns")[1].split()[0])
    return nanoseconds / 1e6, usage.ru_maxrss / 1024.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pixorante")
    parser.add_argument("minimal")
    parser.add_argument("--runs", type=int, default=30)
    args = parser.parse_args()

    programs = {"pixorante": args.pixorante, "minimal": args.minimal}
    for program in programs.values():
        run_once(program)  # warm the page cache and font caches
    samples = {name: [] for name in programs}
    for _ in range(args.runs):
        for name, program in programs.items():
            samples[name].append(run_once(program))

    medians = {name: (statistics.median(s[0] for s in runs), statistics.median(s[1] for s in runs))
               for name, runs in samples.items()}
    platform = os.environ.get("QT_QPA_PLATFORM", "xcb")
    print(f"start-up to first painted frame, {args.runs} runs each, platform {platform}")
    print(f"{'':12}{'time ms':>10}{'peak RSS MiB':>15}")
    for name, (ms, mib) in medians.items():
        print(f"{name:12}{ms:10.1f}{mib:15.1f}")
    time_ratio = medians["pixorante"][0] / medians["minimal"][0]
    memory_ratio = medians["pixorante"][1] / medians["minimal"][1]
    print(f"{'ratio':12}{time_ratio:10.3f}{memory_ratio:15.3f}   (targets: at most 1.15 each)")
    # Each editor run is paired with the bare window's run right after it, so
    # that a busy spell on a shared machine weighs on both sides of a ratio.
    paired = [(p[0] / m[0], p[1] / m[1]) for p, m in zip(samples["pixorante"], samples["minimal"])]
    print(f"{'paired':12}{statistics.median(r[0] for r in paired):10.3f}"
          f"{statistics.median(r[1] for r in paired):15.3f}   (median of the per-pair ratios)")


if __name__ == "__main__":
    main()
