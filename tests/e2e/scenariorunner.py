"""The command line and run loop that every end-to-end and accessibility
suite shares.

A suite makes one Runner, registers its scenarios with @runner.scenario (or
runner.add for ones made in a loop) and its setup with @runner.setup: a
generator that prepares what the scenarios share, yields it (each scenario
function is called with it) and tears it down after the yield. What is
yielded may have failure_details(name), lines printed under a failed
scenario (screenshots, program output), and scenario_ended(), called after
every scenario.

    SCRIPT --program BUILD/mfUnit/pixorante --workdir DIR [--only NAME ...] [--require-all]
    SCRIPT --list

Each scenario prints "PASS name (s)", "FAIL name (s)" with what went wrong,
or "SKIP name: reason"; the last line is "N passed, N failed, N skipped".
A scenario whose programs are missing is skipped, or fails the run under
--require-all; when no scenario can run the exit status is 77, which CTest
takes as skipped.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import time
import traceback

from xdesktop import E2EFailure

SKIPPED = 77
OWN_BUS = "PIXORANTE_OWN_BUS"
PACKAGES_HINT = "scripts/packages.sh names the packages"


def rerun_in_own_dbus_session(python_needs=None):
    """Replaces this process with this script run again, with the same
    arguments, under dbus-run-session, so that nothing it does reaches the
    caller's session bus; returns at once in that run. python_needs names a
    module the run imports: Debian's python3 runs it when this Python lacks
    it (python3-dbus and python3-gi are built for that one only)."""
    if os.environ.get(OWN_BUS) == "1" and "DBUS_SESSION_BUS_ADDRESS" in os.environ:
        return
    python = sys.executable
    if python_needs and subprocess.call([python, "-c", f"import {python_needs}"],
                                        stdin=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL) != 0:
        python = "/usr/bin/python3"
    env = dict(os.environ, **{OWN_BUS: "1"})
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    sys.stdout.flush()
    os.execvpe("dbus-run-session",
               ["dbus-run-session", "--", python, os.path.abspath(sys.argv[0]), *sys.argv[1:]],
               env)


def end_on_signals():
    """A signal ends the run through the finally clauses, which end the
    program and the desktop."""
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, lambda signum, frame: sys.exit(128 + signum))


class Scenario:
    def __init__(self, name, function, needs, group, ends_run):
        self.name = name
        self.function = function
        self.needs = tuple(needs)
        self.group = group
        self.ends_run = ends_run


class Runner:
    """needs: the programs every scenario needs. group_option: a command-line
    option that picks scenarios by their group (a desktop, say).
    own_dbus_session: the scenarios run in a D-Bus session of their own (see
    rerun_in_own_dbus_session, which python_needs goes to)."""

    def __init__(self, description, needs=(), group_option=None, own_dbus_session=False,
                 python_needs=None):
        self.needs = tuple(needs) + (("dbus-run-session",) if own_dbus_session else ())
        self.group_option = group_option
        self.own_dbus_session = own_dbus_session
        self.python_needs = python_needs
        self.scenarios = []
        self._setup = None
        self._skip_checks = []
        self.parser = argparse.ArgumentParser(
            description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
        self.parser.add_argument("--program", help="the built pixorante (required but with "
                                                   "--list)")
        self.parser.add_argument("--workdir", help="folder for logs, files and failures "
                                                   "(required but with --list)")
        self.parser.add_argument("--only", nargs="*", metavar="NAME",
                                 help="run only these scenarios")
        self.parser.add_argument("--require-all", action="store_true",
                                 help="fail, instead of skipping (exit 77), when a scenario's "
                                      "programs are missing")
        self.parser.add_argument("--list", action="store_true", help="list the scenarios")

    def add(self, name, function, needs=(), group=None, ends_run=False):
        """Registers function(context) as a scenario. ends_run: the later
        scenarios build on this one, and are skipped when it fails."""
        if any(scenario.name == name for scenario in self.scenarios):
            raise ValueError(f"two scenarios named {name}")
        self.scenarios.append(Scenario(name, function, needs, group, ends_run))
        return function

    def scenario(self, function=None, **options):
        """@runner.scenario or @runner.scenario(needs=..., group=..., ends_run=...)."""
        def register(function):
            return self.add(function.__name__, function, **options)
        return register(function) if function else register

    def setup(self, generator):
        """Registers generator(args), which yields what the scenarios are given."""
        self._setup = generator
        return generator

    def skip_when(self, check):
        """check(args) gives a reason to skip every scenario, or None. Such a
        skip is not a missing program: --require-all leaves it a skip."""
        self._skip_checks.append(check)
        return check

    def parse_args(self, argv=None):
        if self.group_option:
            self.parser.add_argument(self.group_option, choices=sorted(
                {scenario.group for scenario in self.scenarios}),
                help="run only the scenarios of this group")
        args = self.parser.parse_args(argv)
        if not args.list and (not args.program or not args.workdir):
            self.parser.error("--program and --workdir are required")
        return args

    def main(self, argv=None):
        return self.run(self.parse_args(argv))

    def chosen(self, args):
        group = (vars(args).get(self.group_option.lstrip("-").replace("-", "_"))
                 if self.group_option else None)
        unknown = set(args.only or ()) - {scenario.name for scenario in self.scenarios}
        if unknown:
            print(f"FAIL: no scenario named {', '.join(sorted(unknown))} (--list names them)")
            return None
        return [scenario for scenario in self.scenarios
                if (not args.only or scenario.name in args.only)
                and (not group or scenario.group == group)]

    def run(self, args):
        chosen = self.chosen(args)
        if not chosen:
            if chosen is not None:
                print("FAIL: no scenario chosen (--list names them)")
            return 1
        if args.list:
            for scenario in chosen:
                print(scenario.name + (f" ({scenario.group})" if scenario.group else ""))
            return 0
        for check in self._skip_checks:
            reason = check(args)
            if reason:
                for scenario in chosen:
                    print(f"SKIP {scenario.name}: {reason}")
                print(f"0 passed, 0 failed, {len(chosen)} skipped")
                return SKIPPED
        runnable, skipped = [], 0
        for scenario in chosen:
            missing = [program for program in dict.fromkeys(self.needs + scenario.needs)
                       if shutil.which(program) is None]
            if not missing:
                runnable.append(scenario)
                continue
            reason = f"{', '.join(missing)} missing; {PACKAGES_HINT}"
            if args.require_all:
                print(f"FAIL {scenario.name}: {reason}")
                return 1
            print(f"SKIP {scenario.name}: {reason}")
            skipped += 1
        if not runnable:
            print(f"0 passed, 0 failed, {skipped} skipped")
            return SKIPPED
        if self.own_dbus_session:
            rerun_in_own_dbus_session(self.python_needs)
        end_on_signals()
        passed = failed = 0
        setup = self._setup(args) if self._setup else iter([None])
        try:
            try:
                context = next(setup)
            except Exception:
                failed += 1
                print(f"FAIL setup\n  {traceback.format_exc()}", flush=True)
                skipped += len(runnable)
                runnable = []
            stopped_by = None
            for scenario in runnable:
                if stopped_by:
                    print(f"SKIP {scenario.name}: builds on {stopped_by}, which failed")
                    skipped += 1
                    continue
                if self._run_one(scenario, context):
                    passed += 1
                else:
                    failed += 1
                    if scenario.ends_run:
                        stopped_by = scenario.name
                sys.stdout.flush()
        finally:
            try:
                next(setup)
            except StopIteration:
                pass
        print(f"{passed} passed, {failed} failed, {skipped} skipped", flush=True)
        return 0 if failed == 0 and passed > 0 else 1

    def _run_one(self, scenario, context):
        began = time.monotonic()
        try:
            seen = scenario.function(context)
        except Exception as error:  # every failure is reported, then the next runs
            detail = str(error) if isinstance(error, E2EFailure) else traceback.format_exc()
            lines = [f"FAIL {scenario.name} ({time.monotonic() - began:.1f} s)", f"  {detail}"]
            details = getattr(context, "failure_details", None)
            if details is not None:
                try:
                    lines += [f"  {line}" for line in details(scenario.name)]
                except Exception as details_error:
                    lines.append(f"  (no details: {details_error})")
            print("\n".join(lines))
            return False
        else:
            print(f"PASS {scenario.name} ({time.monotonic() - began:.1f} s)"
                  + (f": {seen}" if seen is not None else ""))
            return True
        finally:
            ended = getattr(context, "scenario_ended", None)
            if ended is not None:
                ended()
