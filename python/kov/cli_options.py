"""The command line's shared parts: the options of the solver's settings and
of the search, option types, input checks, and warnings."""

from __future__ import annotations

import argparse
import math
import os
import sys

from . import _bindings as kb
from . import _engine
from .checks import display_path
from .formats import detect_format
from .inputs import PARSERS

# Settings of Environment exposed as options: (field, option, help). The
# defaults and types are read from Environment() itself.
SETTINGS = [
    ("parser", "--parser", "instance format: SCP, RAIL, CVRP or MPS; without it the file's "
                           "content tells"),
    ("initsol_path", "--init-sol", "initial-solution file: one line, the cost followed by "
                                   "0-based column indices"),
    ("time_limit", "--time-limit", "seconds from the start of the command: the search keeps "
                                   "improving its cover until then (without it, each thread "
                                   "runs one search)"),
    ("verbose", "--verbose", "log detail: 0 silent, 1 input, 2 refinement, 3 three-phase, "
                             "4 phases, 5 every iteration"),
    ("use_unit_costs", "--unit-costs", "replace every column cost by 1"),
    ("seed", "--seed", "seed of the searches' random streams (--single ignores it)"),
    ("epsilon", "--epsilon", "an improvement must be at least this much"),
    ("heur_iters", "--heur-iters", "iterations of the heuristic phase (0 skips it)"),
    ("alpha", "--alpha", "growth factor of the share of rows the refinement fixes"),
    ("beta", "--beta", "factor on the lower bound in the refinement's stopping test"),
    ("abs_subgrad_exit", "--abs-subgrad-exit", "absolute slow-progress threshold of the "
                                               "subgradient phase"),
    ("rel_subgrad_exit", "--rel-subgrad-exit", "relative slow-progress threshold of the "
                                               "subgradient phase"),
    ("min_fixing", "--min-fixing", "share of rows the refinement fixes after an improvement"),
    ("sol_path", "--out", "write the best cover to FILE in the initial-solution format"),
]

# Defaults of the command line that differ from Environment's: the refinement
# lines and the summary, not every phase.
CLI_DEFAULTS = {"verbose": 2}

STRICT_HELP = ("treat a warning about the input as an error (exit code 2): an MPS model that "
               "is not a set covering model, a solution file of more than one line, an "
               "initial solution whose stated cost is not its columns' cost")


class UsageError(Exception):
    """A problem with the command's input, reported in one line with exit code 2."""


def positive_int(text: str) -> int:
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be a positive integer: {text}")
    return value


def non_negative_int(text: str) -> int:
    value = int(text)
    if value < 0:
        raise argparse.ArgumentTypeError(f"must be a non-negative integer: {text}")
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
    parser.add_argument("--no-tight-bound", dest="tight_bound", action="store_false",
                        help=f"leave out the tight lower bound{when} that proves covers "
                        "optimal: the bound is then the searches' own")


def add_settings(parser: argparse.ArgumentParser, skip: tuple[str, ...] = ()) -> None:
    defaults = kb.Environment()
    for name, option, help_text in SETTINGS:
        if name in skip:
            continue
        default = CLI_DEFAULTS.get(name, getattr(defaults, name))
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
            # None until given, so that the file name can choose
            parser.add_argument(option, dest=dest, default=None, metavar="NAME",
                                help=f"{help_text} (default {default})")
        else:
            parser.add_argument(option, dest=dest, default=default, metavar="FILE",
                                help=help_text)


def format_default(value: float) -> str:
    return f"{value:.7g}"   # the 32-bit settings read back with float noise


def choose_parser(path: str, given: str | None) -> str:
    if given is None:
        return detect_format(path)
    if given.upper() not in PARSERS:
        raise UsageError(f"unknown parser {given!r}: choose one of {', '.join(PARSERS)} "
                         "(in any case)")
    return given.upper()


def require_file(path: str, what: str) -> None:
    shown = display_path(path)
    if os.path.isdir(path):
        raise UsageError(f"the {what} {shown} is a directory, not a file (Cannot open file "
                         f"{shown})")
    if not os.path.isfile(path):
        raise UsageError(f"the {what} {shown} does not exist (Cannot open file {shown})")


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
    """Copies the settings of the command line, and the instance file, into `env`."""
    for name, _, _ in SETTINGS:
        value = getattr(args, name)
        setattr(env, name, native_text(value) if isinstance(value, str) else value)
    env.inst_path = native_text(args.instance)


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
