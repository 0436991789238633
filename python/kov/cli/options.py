"""The command line's shared parts: the options of the solver's settings and
of the search, option types, input checks, and warnings."""

from __future__ import annotations

import argparse
import math
import os
import signal
import sys

from typing import Any

from .. import _bindings as kb
from .. import _engine
from ..checks import display_path
from ..settings import OPTION_TABLE, add_options, solve_options

STRICT_HELP = ("treat a warning about the input as an error (exit code 2): an MPS model that "
               "is not a set covering model (kov would solve its covering relaxation), a "
               "solution file of more than one line, an initial solution whose stated cost "
               "is not its columns' cost")

# The group of the command line that shows each setting of the table
# (default: search).
GROUPS = {"parser": "input", "unit_costs": "input", "strict": "input", "verbose": "output"}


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


def option_groups(parser: argparse.ArgumentParser,
                  *names: str) -> dict[str, argparse._ArgumentGroup]:
    """Argument groups of `parser` by name, in the order given, so that --help
    lists the options as input, search, output and cluster options."""
    titles = {"input": "input", "search": "search", "output": "output",
              "cluster": "cluster (Dask)"}
    return {name: parser.add_argument_group(f"{titles[name]} options") for name in names}


def add_settings(groups: dict[str, Any], skip: tuple[str, ...] = ()) -> None:
    """The options of every setting of the table (kov.settings) that the
    command line shows, each in its group, with its range and default."""
    add_options(groups, GROUPS, skip)


def check_settings(env: kb.Environment) -> None:
    """Refuses a setting of Environment outside its range, naming its option
    and the range."""
    try:
        _engine.check_settings(env)
    except ValueError as err:
        raise UsageError(as_option(str(err))) from None


def as_option(message: str) -> str:
    """A fault of the table's check, "min_fixing must be ...", as the command
    line names the setting: "--min-fixing must be ..."."""
    name, _, rest = message.partition(" ")
    option = OPTION_TABLE.get(name, {}).get("cli") or name
    return f"{option} {rest}"


def run_options(args: argparse.Namespace, **fixed: Any) -> Any:
    """The SolveOptions of the command line's run options, and of `fixed`;
    a value outside its range is a UsageError naming the option."""
    values = {name: getattr(args, name) for name, entry in OPTION_TABLE.items()
              if entry["home"] == "run" and entry["cli"] and hasattr(args, name)}
    values.update(fixed)
    try:
        return solve_options(**values)
    except (TypeError, ValueError) as err:
        raise UsageError(as_option(str(err))) from None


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
    """Copies the command line's settings of Environment, and its files, into
    `env`, and refuses a setting outside its range."""
    for name, entry in OPTION_TABLE.items():
        if entry["home"] == "environment" and getattr(args, name, None) is not None:
            setattr(env, name, getattr(args, name))
    env.inst_path = native_text(args.instance)
    for field, name in (("initsol_path", "initsol_path"), ("sol_path", "sol_path")):
        if getattr(args, name, None):
            setattr(env, field, native_text(getattr(args, name)))
    env.use_unit_costs = bool(getattr(args, "unit_costs", False))
    if getattr(args, "seed", None) is not None:
        env.seed = args.seed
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
    def on_sigterm(cls, signum: int, frame: Any) -> None:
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
        return str(getattr(env, name))
    except UnicodeDecodeError as err:
        return bytes(err.object)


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
