"""The settings table as Python reads it.

Every setting of a solve is one line of one native table
(``algorithms/engine/options.hpp``): the options of the solve run, the
settings of ``kov.Environment`` that the Lagrangian search reads, and the
settings of reading a file. Each has a name, a kind, a default, a range, a
command-line option and a help text; ``kov.solve``'s keywords, the command
line's options, the stubs and the documentation's table are read from it,
and a test checks that they agree. The ranges are checked natively, once.
"""

from __future__ import annotations

import argparse
import math
from typing import Any

from . import _bindings as kb
from . import _engine

__all__ = ["OPTION_TABLE", "add_options", "cli_value", "setting_ranges", "solve_options"]

# name -> the table's line: kind, home, low, high, low_included,
# high_included, choices, cli, help, default, range.
OPTION_TABLE: dict[str, dict[str, Any]] = {s["name"]: s for s in _engine.option_table()}

# The defaults of the command line that differ from the table's: the
# refinement lines and the summary, not every phase.
CLI_DEFAULTS = {"verbose": 2}


def solve_options(**values: Any) -> Any:
    """A ``_engine.SolveOptions`` with the run options `values` (None leaves
    an option at its default): TypeError for a value of the wrong kind,
    ValueError naming the range of one outside it."""
    options = _engine.SolveOptions()
    for name, value in values.items():
        if value is not None:
            options.set(name, bool(value) if OPTION_TABLE[name]["kind"] == "flag" else value)
    return options


def setting_ranges() -> dict[str, tuple[float, float, bool, bool, str, str]]:
    """The ranges of the settings of Environment: name -> (low, high, low
    included, high included, the range in words, what the setting is)."""
    return {s["name"]: (s["low"], s["high"], s["low_included"], s["high_included"], s["range"],
                        s["help"])
            for s in OPTION_TABLE.values() if s["home"] == "environment"}


def _whole(text: str) -> int:
    try:
        return int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"must be a whole number: {text}") from None


def _number(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"must be a number: {text}") from None
    if math.isnan(value):
        raise argparse.ArgumentTypeError(f"must be a number: {text}")
    return value


def _seconds(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        value = math.nan
    if not value >= 0:
        raise argparse.ArgumentTypeError(f"must be a number of seconds, 0 or more (inf for "
                                         f"no limit): {text}")
    return value


def add_options(groups: dict[str, Any], group_of: dict[str, str],
                skip: tuple[str, ...] = ()) -> None:
    """Adds the command-line option of every setting of the table that has
    one, into the group `group_of` names for it (default: "search"), with its
    range and default in its help; the option's destination is the
    setting's name."""
    env = kb.Environment()
    for name, entry in OPTION_TABLE.items():
        if not entry["cli"] or name in skip:
            continue
        group = groups[group_of.get(name, "search")]
        help_text = entry["help"]
        if entry["kind"] == "flag":
            negated = entry["default"] == "true"
            group.add_argument(entry["cli"], dest=name, action="store_false" if negated else
                               "store_true", default=negated,
                               help=f"turn off what is on by default: {help_text}" if negated
                               else help_text)
            continue
        if entry["kind"] == "choice":
            default = entry["default"] or None
            if name == "parser":
                group.add_argument(entry["cli"], dest=name, default=default, metavar="NAME",
                                   help=help_text)
            else:
                group.add_argument(entry["cli"], dest=name, choices=entry["choices"],
                                   default=default, help=f"{help_text} (default {default})")
            continue
        default = CLI_DEFAULTS.get(name, getattr(env, name) if entry["home"] == "environment"
                                   else None)
        kind = {"whole": _whole, "real": _number, "seconds": _seconds}[entry["kind"]]
        shown = "" if default is None else f" (default {cli_value(name, default)})"
        group.add_argument(entry["cli"], dest=name, type=kind, default=default,
                           metavar="N" if entry["kind"] == "whole" else "X",
                           help=f"{help_text}; {entry['range']}{shown}")


def cli_value(name: str, value: Any) -> str:
    """A setting's value as the command line shows it: settings held in
    single precision as the decimal they were given as (0.999)."""
    if isinstance(value, float):
        return f"{value:.7g}"
    return str(value)
