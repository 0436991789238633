"""The kov command line: solve an instance file, verify a solution, plot a solve,
run a batch of instances and seeds on a Dask cluster.

    kov solve INSTANCE [options]
    kov verify INSTANCE SOLUTION [--parser NAME]
    kov batch PATH... --results FILE [--seeds N] [options]
"""

from __future__ import annotations

import argparse
import contextlib
import os
import signal
import sys
import traceback
from typing import Any, Iterator, TextIO

from .. import __version__
from ..interrupts import forget_caught_interrupts, ignore_stops
from ..settings import OPTION_TABLE
from .batch import add_batch_command, batch_command
from .options import Stop, UsageError, add_settings, one_line, option_groups
from .solve import SOLUTION_FORMATS, solve, verify

# The settings of reading a file, which verify takes too.
INPUT = tuple(name for name, entry in OPTION_TABLE.items() if entry["home"] == "input")

SOLVE_EPILOG = """\
Ctrl-C or SIGTERM stops the search within a fraction of a second; the best
cover found is reported and written, and the exit code is 130 (143 for
SIGTERM). With --single, a stop cannot interrupt the search (native code that
holds the interpreter): it is noticed when the search returns. With --runs,
the same seed and thread count give the same cover every time; with
--time-limit alone, the cover may vary from run to run.
"""


def build_parser() -> argparse.ArgumentParser:
    top = argparse.ArgumentParser(prog="kov", description="A fast heuristic solver for the "
                                  "set covering problem.")
    top.add_argument("--version", action="version", version=f"%(prog)s {__version__}")
    sub = top.add_subparsers(dest="command", required=True, metavar="COMMAND")

    solve = sub.add_parser("solve", help="solve an instance file", epilog=SOLVE_EPILOG,
                           formatter_class=argparse.RawDescriptionHelpFormatter,
                           description="Solve a set covering instance and print the solver's "
                           "log, then a summary: cost, lower bound, gap, columns and time.")
    solve.add_argument("instance", help="instance file ('-': standard input)")
    groups = option_groups(solve, "input", "search", "output", "cluster")
    add_settings(groups)
    groups["input"].add_argument("--init-sol", dest="initsol_path", default="", metavar="FILE",
                                 help="initial-solution file: one line, the cost followed by "
                                 "0-based column indices")
    groups["search"].add_argument("--single", action="store_true",
                                  help="run the solver's single search, with its full log, "
                                  "instead of the anytime search")
    output = groups["output"]
    output.add_argument("--out", dest="sol_path", default="", metavar="FILE",
                        help="write the best cover to FILE in the initial-solution format "
                        "('-': to standard output, the log then to standard error)")
    output.add_argument("--out-format", choices=SOLUTION_FORMATS, default="kov",
                        help="the format of --out: kov's initial-solution format (default) or "
                        "the PACE 2025 challenge's: the number of chosen columns on the first "
                        "line, then one 1-based column per line")
    output.add_argument("--json", metavar="FILE", help="write the summary and the chosen "
                        "columns as JSON ('-': to standard output, the log then to "
                        "standard error)")
    output.add_argument("--plot", metavar="FILE.png", help="draw the best cost and the lower "
                        "bound against time, from each improvement of the search (needs "
                        "matplotlib)")
    output.add_argument("--debug", action="store_true", help="show tracebacks of errors")
    groups["cluster"].add_argument("--scheduler", metavar="tcp://HOST:PORT",
                                   help="run the searches as tasks on this Dask cluster's "
                                   "workers (--threads: at most N at once)")

    verify = sub.add_parser("verify", help="check a solution file against an instance",
                            description="Check that SOLUTION covers every row of INSTANCE "
                            "and that its cost matches the instance's costs. Exit code 0: "
                            "valid; 1: not valid; 2: unreadable input.")
    verify.add_argument("instance", help="instance file ('-': standard input)")
    verify.add_argument("solution", help="solution file: the cost followed by 0-based "
                        "column indices")
    verify.add_argument("--solution-format", choices=SOLUTION_FORMATS, default="kov",
                        help="the format of SOLUTION: kov's (default) or the PACE 2025 "
                        "challenge's (the number of columns, then one 1-based column per line)")
    add_settings({"input": verify, "search": verify, "output": verify},
                 skip=tuple(name for name in OPTION_TABLE if name not in INPUT))
    verify.add_argument("--debug", action="store_true", help="show tracebacks of errors")
    batch = add_batch_command(sub)
    # An option misspelled after a command is that command's error, shown
    # with its usage.
    setattr(top, "commands", {"solve": solve, "verify": verify, "batch": batch})
    return top


def parse(argv: list[str] | None) -> argparse.Namespace:
    top = build_parser()
    args, extra = top.parse_known_args(argv)
    if extra:
        getattr(top, "commands")[args.command].error(
            f"unrecognized arguments: {' '.join(extra)}")
    return args


class _QuietPipe:
    """Standard output that, once the reader of its pipe has gone (`kov solve ... |
    head`), sends the rest to /dev/null instead of failing: the command still
    finishes, writes its files and exits without a word about the pipe."""

    def __init__(self, stream: TextIO):
        self.stream = stream

    def write(self, text: str) -> int:
        try:
            return self.stream.write(text)
        except BrokenPipeError:
            self.silence()
            return len(text)

    def flush(self) -> None:
        try:
            self.stream.flush()
        except BrokenPipeError:
            self.silence()
            self.stream.flush()

    def silence(self) -> None:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, self.stream.fileno())   # the native log writes there too
        os.close(devnull)

    def __getattr__(self, name: str) -> Any:
        return getattr(self.stream, name)


@contextlib.contextmanager
def quiet_broken_pipe() -> Iterator[None]:
    """Runs a command with standard output guarded by _QuietPipe."""
    guard = _QuietPipe(sys.stdout)
    sys.stdout = guard
    try:
        yield
    finally:
        guard.flush()
        sys.stdout = guard.stream


def main(argv: list[str] | None = None) -> int:
    """Runs one command and returns its exit code; the signal handlers are
    the caller's again afterwards."""
    args = parse(argv)
    previous = signal.signal(signal.SIGTERM, Stop.on_sigterm)
    try:
        return run_command(args)
    finally:
        signal.signal(signal.SIGTERM, previous)


def entry() -> None:
    """The `kov` command: main, then the exit. Once the exit code is decided,
    a Ctrl-C or SIGTERM while the process winds down (a cluster shutting
    down, the interpreter's exit) must not make the signal the process's end
    instead."""
    code = 130   # a Ctrl-C while the options were read: nothing has run yet
    try:
        try:
            code = main()
        finally:
            ignore_stops()
    except KeyboardInterrupt:
        # One that came as main returned, before the signals were ignored,
        # surfaces here: the code decided stands.
        ignore_stops()
    forget_caught_interrupts()
    sys.exit(code)


def run_command(args: argparse.Namespace) -> int:
    try:
        try:
            with quiet_broken_pipe():
                if args.command == "solve":
                    return solve(args)
                if args.command == "batch":
                    return batch_command(args)
                return verify(args)
        except (UsageError, OSError, ValueError, IndexError, RuntimeError, MemoryError,
                ImportError) as err:
            if args.debug:
                traceback.print_exc()
            print(f"kov {args.command}: error: {one_line(err)}", file=sys.stderr)
            return 2
    except KeyboardInterrupt:
        # Also one that comes while an error is reported.
        print(f"kov {args.command}: interrupted by {Stop.what()}", file=sys.stderr)
        return Stop.exit_code()


if __name__ == "__main__":
    entry()
