#!/usr/bin/env python3
"""The program started where no window can open: with neither DISPLAY nor
WAYLAND_DISPLAY set, and on Wayland with WAYLAND_DISPLAY naming a socket
that does not exist. Each start must end with status 1 and one line on
standard error that names both variables and their values, none of Qt's
advice to reinstall, and no core file in its working folder, although the
core size limit is raised for it. Needs no display of its own.

    no_display.py --program BUILD/mfUnit/pixorante --workdir DIR
"""

import os
import re
import resource
import shutil
import subprocess
import sys

from scenariorunner import Runner
from xdesktop import E2EFailure, short_private_folder

MISSING_SOCKET = "pixorante-no-such-compositor"
runner = Runner(__doc__)


def allow_core_files():
    _, hard = resource.getrlimit(resource.RLIMIT_CORE)
    resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))


def start(program, folder, **variables):
    """Runs the program in folder with none of the caller's desktop, the
    runtime folder its own. That folder has a short path: a Wayland socket
    path may hold at most 107 bytes, and libwayland says so on standard
    error when it is longer."""
    runtime = short_private_folder("pixorante-")
    try:
        env = {name: value for name, value in os.environ.items()
               if not name.startswith(("QT_", "XDG_", "WAYLAND_", "DBUS_"))
               and name not in ("DISPLAY", "XAUTHORITY")}
        env.update(HOME=runtime, XDG_RUNTIME_DIR=runtime, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        env.update(variables)
        return env, subprocess.run([program], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                   capture_output=True, timeout=60,
                                   preexec_fn=allow_core_files)
    finally:
        shutil.rmtree(runtime, ignore_errors=True)


def problems(env, result, folder):
    found = []
    if result.returncode != 1:
        status = (f"signal {-result.returncode}" if result.returncode < 0
                  else f"status {result.returncode}")
        found.append(f"ended with {status}, expected status 1")
    err = result.stderr.decode(errors="replace")
    lines = err.splitlines()
    if len(lines) != 1 or not err.endswith("\n"):
        found.append(f"standard error holds {len(lines)} lines, expected one")
    elif not lines[0].startswith("pixorante: "):
        found.append("the line does not start with 'pixorante: '")
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        told = f'{name}="{env[name]}"' if name in env else f"{name} unset"
        if not re.search(rf"(?<![A-Z_]){re.escape(told)}", err):
            found.append(f"standard error does not say {told}")
    if "reinstall" in err.lower():
        found.append("standard error gives Qt's advice to reinstall")
    cores = [name for name in os.listdir(folder) if name.startswith("core")]
    if cores:
        found.append(f"left {', '.join(cores)} in its working folder")
    if found:
        found.append(f"standard error: {err!r}")
    return found


@runner.setup
def empty_workdir(args):
    workdir = os.path.abspath(args.workdir)
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    limit = resource.getrlimit(resource.RLIMIT_CORE)[1]
    with open("/proc/sys/kernel/core_pattern") as pattern:
        print(f"core size limit {'unlimited' if limit == resource.RLIM_INFINITY else limit}, "
              f"core_pattern {pattern.read().strip()!r}")
    yield os.path.abspath(args.program), workdir


def ends_with_one_line(name, variables):
    def case(paths):
        program, workdir = paths
        folder = os.path.join(workdir, name)
        os.makedirs(folder)
        env, result = start(program, folder, **variables)
        found = problems(env, result, folder)
        if found:
            raise E2EFailure("\n  ".join(found))
        return result.stderr.decode().strip()
    runner.add(name, case)


ends_with_one_line("no-display-variables", {})
ends_with_one_line("wayland-missing-socket", {"QT_QPA_PLATFORM": "wayland",
                                              "WAYLAND_DISPLAY": MISSING_SOCKET})


if __name__ == "__main__":
    sys.exit(runner.main())
