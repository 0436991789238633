"""The command line's shared parts: the options of the solver's settings and
of the search, option types, input checks, and warnings."""

from __future__ import annotations

import argparse
import math
import os
import signal
import sys

from . import _bindings as kb
from . import _engine
from .checks import display_path
from .inputs import ENGINES

# Settings of Environment exposed as options: (field, option, group, help).
# The defaults and types are read from Environment() itself, the ranges from
# the native library.
SETTINGS = [
    ("parser", "--parser", "input", "instance format: SCP, RAIL, CVRP, MPS or HS, in any "
                                    "case (default: told by the file's content)"),
    ("initsol_path", "--init-sol", "input", "initial-solution file: one line, the cost "
                                            "followed by 0-based column indices"),
    ("use_unit_costs", "--unit-costs", "input", "replace every column cost by 1"),
    ("time_limit", "--time-limit", "search", "seconds from the start of the command: the "
                                             "search keeps improving its cover until then "
                                             "(without it, each thread runs one search)"),
    ("seed", "--seed", "search", "seed of the searches' random streams (--single ignores it)"),
    ("epsilon", "--epsilon", "search", "an improvement must be at least this much"),
    ("heur_iters", "--heur-iters", "search", "iterations of the heuristic phase (0 skips it)"),
    ("alpha", "--alpha", "search", "growth factor of the share of rows the refinement fixes"),
    ("beta", "--beta", "search", "factor on the lower bound in the refinement's stopping test"),
    ("abs_subgrad_exit", "--abs-subgrad-exit", "search", "absolute slow-progress threshold "
                                                         "of the subgradient phase"),
    ("rel_subgrad_exit", "--rel-subgrad-exit", "search", "relative slow-progress threshold "
                                                         "of the subgradient phase"),
    ("min_fixing", "--min-fixing", "search", "share of rows the refinement fixes after an "
                                             "improvement"),
    ("verbose", "--verbose", "output", "log detail: 0 silent, 1 input, 2 refinement, "
                                       "3 three-phase, 4 phases, 5 every iteration"),
    ("sol_path", "--out", "output", "write the best cover to FILE in the initial-solution "
                                    "format ('-': to standard output, the log then to "
                                    "standard error)"),
]

# Defaults of the command line that differ from Environment's: the refinement
# lines and the summary, not every phase.
CLI_DEFAULTS = {"verbose": 2}

STRICT_HELP = ("treat a warning about the input as an error (exit code 2): an MPS model that "
               "is not a set covering model (kov would solve its covering relaxation), a "
               "solution file of more than one line, an initial solution whose stated cost "
               "is not its columns' cost")


class UsageError(Exception):
    """A problem with the command's input, reported in one line with exit code 2."""


def positive_int(text: str) -> int:
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be a positive integer: {text}")
    return value


def non_negative_int(text: str) -> int:
    """A whole number of 0 to 2**64 - 1, as the settings of Environment hold."""
    value = int(text)
    if value < 0:
        raise argparse.ArgumentTypeError(f"must be a non-negative integer: {text}")
    if value >= 2**64:
        raise argparse.ArgumentTypeError(f"must be below 2**64 = {2**64}: {text}")
    return value


def number(text: str) -> float:
    """A float option: any number but NaN."""
    value = float(text)
    if math.isnan(value):
        raise argparse.ArgumentTypeError(f"must be a number: {text}")
    return value


def seconds(text: str) -> float:
    """A time limit: zero or more seconds, inf for none."""
    value = float(text)
    if not value >= 0:
        raise argparse.ArgumentTypeError(f"must be a number of seconds, 0 or more (inf for "
                                         f"no limit): {text}")
    return value


def add_search_options(parser: argparse.ArgumentParser, when: str = "") -> None:
    """The options of the anytime search beyond the solver's settings."""
    (fix_low, fix_high), (alpha_low, alpha_high) = _engine.MIN_FIXING_DRAW, _engine.ALPHA_DRAW
    parser.add_argument("--same-settings", action="store_true",
                        help="every search uses --min-fixing and --alpha as given (by default "
                        f"each search after the first draws them from {fix_low:g}-{fix_high:g} "
                        f"and {alpha_low:g}-{alpha_high:g})")
    parser.add_argument("--engine", choices=ENGINES, default=None,
                        help="what the threads run: the Lagrangian search, the row-weighting "
                        "local search, or each thread what the engine policy picks by the "
                        "instance and the recent improvements (default: portfolio)")
    parser.add_argument("--no-tight-bound", dest="tight_bound", action="store_false",
                        help=f"leave out the tight lower bound{when} that proves covers "
                        "optimal: the bound is then the searches' own")


def option_groups(parser: argparse.ArgumentParser, *names: str) -> dict:
    """Argument groups of `parser` by name, in the order given, so that --help
    lists the options as input, search, output and cluster options."""
    titles = {"input": "input", "search": "search", "output": "output",
              "cluster": "cluster (Dask)"}
    return {name: parser.add_argument_group(f"{titles[name]} options") for name in names}


def add_settings(groups: dict, skip: tuple[str, ...] = ()) -> None:
    """The options of Environment's settings, each in its group; a setting
    with a range shows it."""
    defaults = kb.Environment()
    ranges = _engine.setting_ranges()
    for name, option, group, help_text in SETTINGS:
        if name in skip:
            continue
        parser = groups[group]
        default = CLI_DEFAULTS.get(name, getattr(defaults, name))
        if name in ranges and name != "time_limit":
            help_text = f"{help_text}; {ranges[name][4]}"
        dest = name
        if isinstance(default, bool):
            parser.add_argument(option, dest=dest, action="store_true", default=default,
                                help=help_text)
        elif isinstance(default, int):
            parser.add_argument(option, dest=dest, type=non_negative_int, default=default,
                                metavar="N", help=f"{help_text} (default {default})")
        elif isinstance(default, float):
            parser.add_argument(option, dest=dest, type=seconds if name == "time_limit" else
                                number, default=default, metavar="X",
                                help=f"{help_text} (default {format_default(default)})")
        elif name == "parser":
            # None until given, so that the file's content can choose
            parser.add_argument(option, dest=dest, default=None, metavar="NAME",
                                help=help_text)
        else:
            parser.add_argument(option, dest=dest, default=default, metavar="FILE",
                                help=help_text)


def check_settings(env: kb.Environment) -> None:
    """Refuses a setting outside its range, naming its option and the range."""
    try:
        _engine.check_settings(env)
    except ValueError as err:
        name = str(err).split(" ", 1)[0]
        option = next((o for n, o, _, _ in SETTINGS if n == name), name)
        raise UsageError(f"{option} {str(err).split(' ', 1)[1]}") from None


def format_default(value: float) -> str:
    return f"{value:.7g}"   # the 32-bit settings read back with float noise


def native_text(text: str) -> str | bytes:
    """`text` for a string setting of Environment: bytes where it holds bytes that
    are not UTF-8 (a file name as the system gave it), which the setting keeps
    byte for byte."""
    try:
        text.encode("utf-8")
        return text
    except UnicodeEncodeError:
        return os.fsencode(text)


def apply_settings(env: kb.Environment, args: argparse.Namespace) -> None:
    """Copies the settings of the command line, and the instance file, into
    `env`, and refuses a setting outside its range."""
    for name, _, _, _ in SETTINGS:
        value = getattr(args, name)
        if value is None:   # --parser, until the file's content tells it
            continue
        setattr(env, name, native_text(value) if isinstance(value, str) else value)
    env.inst_path = native_text(args.instance)
    check_settings(env)


def check_output(path: str | None, option: str) -> None:
    """Refuses, before any search, an output file that cannot be written: a
    folder that does not exist, a directory in its place, no right to write.
    "-" is standard output."""
    if path is None or path == "-":
        return
    shown = display_path(path)
    raw = os.fsencode(path)
    folder = os.path.dirname(raw) or b"."
    if os.path.isdir(raw):
        raise UsageError(f"{option} {shown}: it is a directory")
    if not os.path.isdir(folder):
        raise UsageError(f"{option} {shown}: the folder {display_path(folder)} does not exist")
    if not os.access(raw if os.path.exists(raw) else folder, os.W_OK):
        raise UsageError(f"{option} {shown}: no right to write it")


class Stop:
    """How a command was stopped: Ctrl-C (SIGINT), or SIGTERM, which `timeout`,
    batch schedulers and container shutdowns send. SIGTERM stops a command as
    Ctrl-C does, by KeyboardInterrupt; only the exit code tells them apart."""

    signal: int | None = None

    @classmethod
    def on_sigterm(cls, signum, frame):
        cls.signal = signal.SIGTERM
        raise KeyboardInterrupt

    @classmethod
    def exit_code(cls) -> int:
        return 128 + (cls.signal or signal.SIGINT)

    @classmethod
    def what(cls) -> str:
        return "SIGTERM" if cls.signal == signal.SIGTERM else "Ctrl-C"


def file_setting(env: kb.Environment, name: str) -> str | bytes:
    """A file name setting of `env`, as bytes when it is not UTF-8 text."""
    try:
        return getattr(env, name)
    except UnicodeDecodeError as err:
        return err.object


# Control characters that messages may quote from a file (a carriage return
# at the end of a line) are shown escaped, so that a message stays one line.
ONE_LINE = {c: f"\\x{c:02x}" for c in [*range(0x20), 0x7f]} | {
    0x09: "\\t", 0x0a: "\\n", 0x0d: "\\r"}


def one_line(text: object) -> str:
    return str(text).translate(ONE_LINE)


def warn(args: argparse.Namespace, text: str | None) -> None:
    """Gives a warning about the input on standard error; an error under --strict."""
    if text is None:
        return
    if args.strict:
        raise UsageError(f"{text} (refused under --strict)")
    print(f"kov {args.command}: warning: {one_line(text)}", file=sys.stderr, flush=True)
