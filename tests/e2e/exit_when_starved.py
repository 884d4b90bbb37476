#!/usr/bin/env python3
"""Closes the editor on nested KWin again and again with the first of Qt's two
Wayland reader threads starved, and counts the runs whose process did not end.

Qt's Wayland client reads the display in two threads. Tearing the connection
down, it stops the first while that thread may still owe a read that the
main thread prepared for it; the second then waits in wl_display_read_events
for that read forever, and the main thread waits for the second. Under load
the first thread is slow to run and the window for this is wide: closing the
program then left a process with no window that never ended. The program
ends at once on Wayland instead (TApplication::finish), so every run here
should end.

The first reader thread runs under SCHED_IDLE beside busy loops, which makes
the race frequent (6 runs of 40 hung without the way out). A
hung run is described by its threads and, with gdb, their stacks. Not a
ctest test: its figure is a rate over many runs.

    exit_when_starved.py --program build/mfUnit/pixorante --workdir /tmp/starved
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

from editorwindow import CLIENT_SIZE
from waylanddesktop import NestedKWin, WaylandEditorWindow
from xdesktop import E2EFailure, XDesktop, _die_with_parent, stop_process


def starve_first_wayland_reader(pid):
    readers = []
    for tid in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{tid}/comm") as comm:
            if comm.read().startswith("WaylandEventThr"):
                readers.append(int(tid))
    if len(readers) != 2:
        raise E2EFailure(f"expected Qt's two Wayland reader threads, found {len(readers)}")
    subprocess.run(["chrt", "--idle", "--pid", "0", str(min(readers))], check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="the built pixorante")
    parser.add_argument("--workdir", required=True, help="folder for logs (emptied first)")
    parser.add_argument("--runs", type=int, default=40)
    parser.add_argument("--loops", type=int, default=4, help="busy loops beside the program")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    shutil.rmtree(args.workdir, ignore_errors=True)
    os.makedirs(args.workdir)

    loops = [subprocess.Popen(["bash", "-c", "while :; do :; done"], preexec_fn=_die_with_parent)
             for _ in range(args.loops)]
    desktop = XDesktop(args.workdir)
    compositor = None
    hung = 0
    try:
        desktop.start()
        compositor = NestedKWin(desktop)
        compositor.start()
        for run in range(1, args.runs + 1):
            editor = WaylandEditorWindow(compositor, program, args.workdir, f"run-{run}")
            editor.start()
            editor.click_cell(2, 3)
            starve_first_wayland_reader(editor.process.pid)
            began = time.monotonic()
            editor.desktop.click(*editor.title_button("close", CLIENT_SIZE[0]))
            try:
                editor.wait_exit()
                print(f"run {run}: ended after {time.monotonic() - began:.2f} s", flush=True)
            except E2EFailure as failure:
                hung += 1
                print(f"run {run}: HUNG: {failure}", flush=True)
                editor.stop()
    finally:
        if compositor is not None:
            compositor.stop()
        desktop.stop()
        for loop in loops:
            stop_process(loop)
    print(f"{hung}/{args.runs} runs hung (logs in {args.workdir})")
    return 1 if hung else 0


if __name__ == "__main__":
    sys.exit(main())
