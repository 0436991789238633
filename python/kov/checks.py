"""Checks of kov's input files beyond what reading them requires.

kov reads an MPS file as a set covering instance: every constraint row a row
to cover, every column that appears in a row covering it. A model that is not
a covering model is changed silently by that reading; `mps_model_warning`
tells how.
"""

from __future__ import annotations

import os
from collections.abc import Mapping

from . import _engine

# What each count of the native MPS model check means, singular and plural.
_PARTS = [
    ("equality_rows", "equality row (E)", "equality rows (E)"),
    ("less_rows", "less-or-equal row (L)", "less-or-equal rows (L)"),
    ("coefficients", "coefficient other than 1", "coefficients other than 1"),
    ("rhs", "right-hand side other than 1", "right-hand sides other than 1"),
    ("ranges", "range", "ranges"),
    ("bounds", "bound other than binary", "bounds other than binary"),
    ("continuous_columns", "column outside integer markers",
     "columns outside integer markers"),
    ("skipped_lines", "column line skipped for a value written with a leading '+' or '.'",
     "column lines skipped for values written with a leading '+' or '.'"),
    ("extra_objectives", "objective row (N) after the first, of which the last is taken",
     "objective rows (N) after the first, of which the last is taken"),
    ("objective_constants", "constant term of the objective, dropped",
     "constant terms of the objective, dropped"),
    ("other_sections", "section kov ignores (SOS, quadratic, ...)",
     "sections kov ignores (SOS, quadratic, ...)"),
]


def display_path(path: str | bytes | os.PathLike) -> str:
    """`path` as text to show: bytes that are not UTF-8 appear escaped (\\xdf)."""
    return os.fsencode(path).decode("utf-8", "backslashreplace")


def covering_warning(counts: Mapping[str, int | bool], *, name: str) -> str | None:
    """The warning for a model with the given counts of the native MPS model
    check (`kov._engine.mps_model_check`), for the file shown as `name`; None
    when the model is a set covering model."""
    parts = [f"{counts[key]} {one if counts[key] == 1 else many}"
             for key, one, many in _PARTS if counts[key]]
    if counts["maximise"]:
        parts.append("maximisation (OBJSENSE MAX)")
    if not parts:
        return None
    return (f"{name} is not a set covering model: it has {', '.join(parts)}. kov solves its "
            "covering relaxation: every row >= 1, binary columns.")


def mps_model_warning(*, path: str | bytes | os.PathLike) -> str | None:
    """Scans the MPS file at `path` and returns the warning to give when its
    model is not a set covering model (rows other than >=, coefficients or
    right-hand sides other than 1, bounds other than binary, columns outside
    integer markers, maximisation, ...), with counts; None when it is one.
    Raises ValueError when the file cannot be read."""
    counts = _engine.mps_model_check(path=os.fsencode(path))
    return covering_warning(counts, name=display_path(path))
